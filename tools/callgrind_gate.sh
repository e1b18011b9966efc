#!/usr/bin/env bash
# Instruction-count gate.  Runs every scenario of bench/gate_scenarios.cpp
# under callgrind (only its measured run) and compares the counts with
# tools/callgrind_baseline.txt: a scenario that costs more than 5% over its
# baseline fails the gate.
#
# What is counted: the instructions executed in the scenario program's own
# object, that is the library (linked in statically) and the scenarios.  Left
# out are the shared objects it calls: the C library and the loader, whose
# string functions are chosen by CPU feature, the C++ runtime, and the
# software platform (linked as a shared object for the gate).  So the counts
# depend on the compiler alone, not on the CPU or the machine's load.  The
# whole program's count is shown beside them, for information only.
#
# The baseline holds one section per compiler (its id, version and target).
# On a compiler without a section nothing is compared and a notice says so;
# in CI (CI=true) or with ACL_TCAM_GATE_STRICT=1 that is a failure.
#
# Usage: tools/callgrind_gate.sh [--update] [build-dir]     (default build/native)
#   --update  write this run's counts as the baseline of this compiler (the
#             sections of other compilers stay).  Do that only on purpose,
#             and commit the baseline on its own, saying why.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
baseline="$here/tools/callgrind_baseline.txt"
tolerance_pct=5
update=0
build="$here/build/native"
for arg in "$@"; do
  case "$arg" in
    --update) update=1 ;;
    *) build="$arg" ;;
  esac
done
strict=0
if [ "${CI:-}" = true ] || [ "${ACL_TCAM_GATE_STRICT:-0}" = 1 ]; then strict=1; fi

[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ "$(cache CMAKE_BUILD_TYPE)" != RelWithDebInfo ]; then
  echo "callgrind gate: $build is a $(cache CMAKE_BUILD_TYPE) build; the baseline is for RelWithDebInfo" >&2
  exit 2
fi
if [ "$(cache ACL_TCAM_SHARED)" = OFF ]; then
  echo "callgrind gate: $build is configured without shared libraries; the gate links the" >&2
  echo "callgrind gate: software platform as one, to leave it out of the counts" >&2
  exit 2
fi
cmake --build "$build" --target gate_scenarios -j 8 >/dev/null
bin="$build/bench/gate_scenarios"

# The compiler the library was built with, as CMake found it.
compiler_file=$(ls "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
compiler_var() { sed -n "s/^set(CMAKE_CXX_$1 \"\\(.*\\)\")$/\\1/p" "$compiler_file"; }
compiler="$(compiler_var COMPILER_ID) $(compiler_var COMPILER_VERSION) $("$(cache CMAKE_CXX_COMPILER)" -dumpmachine)"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Self cost (Ir) of one callgrind output file: "own whole", the instructions
# executed in the object $bin and in all objects.  Cost lines right after a
# calls= line are the inclusive cost of that call and are not self cost.
own_and_whole() {
  python3 - "$1" "$bin" <<'PY'
import os, re, sys
path, program = sys.argv[1], os.path.realpath(sys.argv[2])
names, obj, own, whole, after_call = {}, None, 0, 0, False
# Object names are compressed: "(n) name" defines n, in ob= and cob= lines.
def object_name(text):
    m = re.match(r"(\((\d+)\))?\s*(.*)", text)
    if m.group(3):
        if m.group(2): names[m.group(2)] = m.group(3)
        return m.group(3)
    return names[m.group(2)]
for line in open(path):
    if line.startswith("ob="):
        obj = object_name(line[3:].rstrip("\n"))
    elif line.startswith("cob="):
        object_name(line[4:].rstrip("\n"))
    elif line.startswith("calls="):
        after_call = True
    elif line[:1].isdigit() or line[:1] in "+-*":
        if after_call:
            after_call = False
            continue
        fields = line.split()
        cost = int(fields[1]) if len(fields) > 1 else 0
        whole += cost
        if obj is not None and os.path.realpath(obj) == program:
            own += cost
print(own, whole)
PY
}

declare -A count total
scenarios=$("$bin" --list)
for s in $scenarios; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$s.cg" --collect-atstart=no \
    --toggle-collect=gate_measured "$bin" "$s" >/dev/null 2>"$out/$s.log" || {
      echo "callgrind gate: scenario $s failed:" >&2
      cat "$out/$s.log" >&2
      exit 1
    }
  read -r own whole < <(own_and_whole "$out/$s.cg")
  summary=$(sed -n 's/^summary: *//p' "$out/$s.cg")
  if [ "$whole" != "$summary" ]; then
    echo "callgrind gate: $s: self costs add up to $whole, callgrind says $summary" >&2
    exit 2
  fi
  count[$s]=$own
  total[$s]=$whole
done

# The baseline's section for a compiler: its scenario lines.
section() {
  awk -v c="$1" '/^compiler / { on = (substr($0, 10) == c); next }
                 on && NF == 2 && $1 !~ /^#/ { print }' "$baseline"
}

if [ "$update" -eq 1 ]; then
  {
    echo "# Instruction counts (callgrind Ir, the scenario program's own object only) of the"
    echo "# scenarios in bench/gate_scenarios.cpp, one section per compiler, checked by"
    echo "# tools/callgrind_gate.sh.  Regenerate with --update only on purpose, in a commit of"
    echo "# its own that says why."
    if [ -f "$baseline" ]; then
      awk -v c="$compiler" '/^compiler / { keep = (substr($0, 10) != c) } keep' "$baseline"
    fi
    echo "compiler $compiler"
    for s in $scenarios; do
      case "$s" in reference_*) ;; *) echo "$s ${count[$s]}" ;; esac
    done
  } >"$out/baseline"
  mv "$out/baseline" "$baseline"
  echo "callgrind gate: baseline of '$compiler' written to $baseline"
  exit 0
fi

[ -f "$baseline" ] || { echo "callgrind gate: no baseline at $baseline" >&2; exit 2; }
expected=$(section "$compiler")
if [ -z "$expected" ]; then
  known=$(sed -n 's/^compiler //p' "$baseline" | sed "s/^/'/; s/$/'/" | paste -sd, -)
  echo "callgrind gate: the baseline has no counts for '$compiler' (it has: ${known:-none})" >&2
  echo "callgrind gate: counts depend on the compiler, so nothing is compared here." >&2
  echo "callgrind gate: to gate on this compiler, take its baseline on purpose:" >&2
  echo "callgrind gate:   tools/callgrind_gate.sh --update $build" >&2
  echo "callgrind gate: and commit tools/callgrind_baseline.txt on its own, saying why." >&2
  if [ "$strict" -eq 1 ]; then
    echo "callgrind gate: FAIL: strict (CI=true or ACL_TCAM_GATE_STRICT=1)" >&2
    exit 1
  fi
  exit 0
fi

status=0
echo "callgrind gate: compiler $compiler"
printf '%-28s %12s %12s %8s %14s\n' scenario baseline now change "whole program"
while read -r s base; do
  now=${count[$s]:-}
  if [ -z "$now" ]; then
    echo "callgrind gate: scenario $s of the baseline is gone" >&2
    status=1
    continue
  fi
  change=$(awk -v a="$base" -v b="$now" 'BEGIN { printf "%+.2f%%", (b - a) * 100 / a }')
  verdict=""
  if awk -v a="$base" -v b="$now" -v t="$tolerance_pct" 'BEGIN { exit !(b > a * (1 + t / 100)) }'; then
    verdict="  FAIL: more than ${tolerance_pct}% over the baseline"
    status=1
  elif awk -v a="$base" -v b="$now" -v t="$tolerance_pct" 'BEGIN { exit !(b < a * (1 - t / 100)) }'; then
    verdict="  (cheaper: consider updating the baseline on purpose)"
  fi
  printf '%-28s %12s %12s %8s %14s%s\n' "$s" "$base" "$now" "$change" "${total[$s]}" "$verdict"
done <<<"$expected"
for s in $scenarios; do
  case "$s" in
    reference_*) printf '%-28s %12s %12s %8s %14s\n' "$s" "-" "${count[$s]}" "" "${total[$s]}" ;;
    *) grep -q "^$s " <<<"$expected" || { echo "callgrind gate: scenario $s has no baseline" >&2; status=1; } ;;
  esac
done
exit $status
