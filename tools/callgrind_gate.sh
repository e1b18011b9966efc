#!/usr/bin/env bash
# Instruction-count gate.  Runs every scenario of bench/gate_scenarios.cpp
# under callgrind (only its measured run is counted) and compares the counts
# with tools/callgrind_baseline.txt: a scenario that costs more than 5% over
# its baseline fails the gate.  Counts do not depend on the machine's load,
# but they do depend on the toolchain (and on the CPU features the C library
# chooses its string functions by), so the baseline names the ones it was
# taken with; on another toolchain or CPU kind nothing is compared (a notice
# says so), unless ACL_TCAM_GATE_STRICT=1 makes that a failure.
#
# Usage: tools/callgrind_gate.sh [--update] [build-dir]     (default build/native)
#   --update  write this run's counts as the new baseline.  Do that only on
#             purpose, and commit the baseline on its own, saying why.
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

# The C library picks its string functions by CPU feature, so the features it
# looks at are part of what the counts depend on.
features=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | tr ' ' '\n' | grep -xE 'avx2|erms|fsrm' |
           sort | tr '\n' '+' | sed 's/+$//')
toolchain="$(uname -m) g++-$(g++ -dumpfullversion) glibc-$(getconf GNU_LIBC_VERSION | awk '{print $2}') cpu-${features:-plain}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$build_type" != RelWithDebInfo ]; then
  echo "callgrind gate: $build is a $build_type build; the baseline is for RelWithDebInfo" >&2
  exit 2
fi
cmake --build "$build" --target gate_scenarios -j "$(nproc)" >/dev/null
bin="$build/bench/gate_scenarios"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

declare -A count
scenarios=$("$bin" --list)
for s in $scenarios; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$s.cg" --collect-atstart=no \
    --toggle-collect=gate_measured "$bin" "$s" >/dev/null 2>"$out/$s.log" || {
      echo "callgrind gate: scenario $s failed:" >&2
      cat "$out/$s.log" >&2
      exit 1
    }
  count[$s]=$(sed -n 's/^summary: *//p' "$out/$s.cg")
done

if [ "$update" -eq 1 ]; then
  {
    echo "# Instruction counts (callgrind Ir) of the scenarios in bench/gate_scenarios.cpp,"
    echo "# checked by tools/callgrind_gate.sh.  Regenerate with --update only on purpose,"
    echo "# in a commit of its own that says why."
    echo "toolchain $toolchain"
    for s in $scenarios; do
      case "$s" in reference_*) ;; *) echo "$s ${count[$s]}" ;; esac
    done
  } >"$baseline"
  echo "callgrind gate: baseline written to $baseline"
  exit 0
fi

[ -f "$baseline" ] || { echo "callgrind gate: no baseline at $baseline" >&2; exit 2; }
expected_toolchain=$(sed -n 's/^toolchain //p' "$baseline")
if [ "$expected_toolchain" != "$toolchain" ]; then
  echo "callgrind gate: baseline taken with '$expected_toolchain', this is '$toolchain'" >&2
  echo "callgrind gate: counts are only comparable with the same toolchain and CPU features;" >&2
  echo "callgrind gate: nothing compared on this machine (set ACL_TCAM_GATE_STRICT=1 to fail here," >&2
  echo "callgrind gate: or take a baseline for this machine kind with --update, on purpose)" >&2
  [ "${ACL_TCAM_GATE_STRICT:-0}" = 1 ] && exit 1
  exit 0
fi

status=0
printf '%-28s %12s %12s %8s\n' scenario baseline now change
while read -r s base; do
  case "$s" in ''|'#'*|toolchain) continue ;; esac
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
  printf '%-28s %12s %12s %8s%s\n' "$s" "$base" "$now" "$change" "$verdict"
done <"$baseline"
for s in $scenarios; do
  case "$s" in
    reference_*) printf '%-28s %12s %12s\n' "$s" "-" "${count[$s]}" ;;
    *) grep -q "^$s " "$baseline" || { echo "callgrind gate: scenario $s has no baseline" >&2; status=1; } ;;
  esac
done
exit $status
