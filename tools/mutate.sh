#!/usr/bin/env bash
# Mutation check, run on demand (not in CI): applies each single-point
# mutant of a list to a copy of the sources, builds the native tests and runs
# them.  A mutant that no test notices "survives": either a test is missing
# or the mutant does not change behaviour (then say so in the list, or drop
# it).  The working tree is never touched.
#
# Usage: tools/mutate.sh [list] [name-filter]   (default list: tools/mutants.txt)
#   name-filter  only the mutants whose name contains it
#
# List format, one mutant per block, blocks separated by blank lines:
#   @ path/of/the/file  name of the mutant: what it breaks
#   - text that occurs exactly once in the file
#   + the text that replaces it
# A block that begins "@sanitize path  name" is a mutant that only the
# sanitizer build's tests notice (a read or write out of bounds that leaves
# every result as it was): it is run against a second copy built with
# AddressSanitizer and UndefinedBehaviorSanitizer (ACL_TCAM_SANITIZE), whose
# tests run as tools/test.sh sanitize runs them.  That build is made only
# when such a mutant is selected.
# Lines starting with # are comments.  Exit status: 0 when every mutant was
# killed, 1 when one survived or no longer applies, 2 on a setup failure.
# ACL_TCAM_JOBS sets the parallel jobs (default: nproc), as for tools/test.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
list=${1:-$here/tools/mutants.txt}
filter=${2:-}
jobs=${ACL_TCAM_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "mutate: copying the sources to $work"
tar -C "$here" --exclude=./build --exclude=./.git -cf - . | (mkdir -p "$work/tree" && tar -C "$work/tree" -xf -)
# configure BUILD: the native copy, or the sanitizer copy.
configure() {
  local extra=()
  [ "$1" = native ] || extra=(-DACL_TCAM_SANITIZE=ON)
  cmake -S "$work/tree" -B "$work/build-$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACL_TCAM_BENCH=OFF \
    "${extra[@]}" >"$work/configure-$1.log" 2>&1 || { cat "$work/configure-$1.log"; return 2; }
}
# run_tests BUILD: 0: the tests pass; 1: a test fails; 3: a compile-time
# check (a test's or the library's static_assert) fails; 2: the build fails
# otherwise.
run_tests() {
  local dir="$work/build-$1"
  if ! cmake --build "$dir" -j "$jobs" >"$work/build.log" 2>&1; then
    grep -q "static assertion failed" "$work/build.log" && return 3
    return 2
  fi
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -j "$jobs" --timeout 120 >"$work/test.log" 2>&1 || return 1
  return 0
}
# baseline BUILD: configures it and checks that the unmutated sources pass.
baseline() {
  configure "$1" || exit 2
  echo "mutate: building and testing the unmutated sources ($1)"
  if ! run_tests "$1"; then
    echo "mutate: the unmutated sources do not pass ($1); nothing to compare" >&2
    tail -n 30 "$work/build.log" "$work/test.log" >&2
    exit 2
  fi
}

# Splits the list into one folder per mutant: path, name, build, original,
# replacement.
python3 - "$list" "$work/mutants" "$filter" <<'PY'
import os, sys
src, out, flt = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(out)
blocks, cur = [], None
for raw in open(src):
    line = raw.rstrip("\n")
    if line.startswith("#"):
        continue
    if line.startswith("@ ") or line.startswith("@sanitize "):
        build = "sanitize" if line.startswith("@sanitize ") else "native"
        path, _, name = line.partition(" ")[2].strip().partition(" ")
        cur = {"path": path, "name": name.strip(), "build": build, "-": [], "+": []}
        blocks.append(cur)
    elif line[:2] in ("- ", "+ ") and cur is not None:
        cur[line[0]].append(line[2:])
    elif line in ("-", "+") and cur is not None:
        cur[line].append("")
for i, b in enumerate(blocks):
    if flt and flt not in b["name"]:
        continue
    d = os.path.join(out, "%03d" % i)
    os.makedirs(d)
    open(os.path.join(d, "path"), "w").write(b["path"])
    open(os.path.join(d, "name"), "w").write(b["name"])
    open(os.path.join(d, "build"), "w").write(b["build"])
    open(os.path.join(d, "from"), "w").write("\n".join(b["-"]))
    open(os.path.join(d, "to"), "w").write("\n".join(b["+"]))
PY

# The builds the selected mutants need, each checked unmutated first.
for b in native sanitize; do
  if grep -qx "$b" "$work"/mutants/*/build 2>/dev/null; then baseline "$b"; fi
done

killed=0
survived=()
stale=()
for m in "$work"/mutants/*/; do
  [ -d "$m" ] || continue
  path=$(cat "$m/path")
  name=$(cat "$m/name")
  build=$(cat "$m/build")
  [ "$build" = native ] || name="$name [$build]"
  target="$work/tree/$path"
  cp "$target" "$m/saved"
  if ! python3 - "$target" "$m/from" "$m/to" <<'PY'
import sys
path, frm, to = sys.argv[1], open(sys.argv[2]).read(), open(sys.argv[3]).read()
text = open(path).read()
if text.count(frm) != 1:
    sys.exit(1)
open(path, "w").write(text.replace(frm, to))
PY
  then
    echo "STALE     $path: $name (its text is not in the file exactly once)"
    stale+=("$path: $name")
    continue
  fi
  set +e
  run_tests "$build"
  rc=$?
  set -e
  cp "$m/saved" "$target"
  touch "$target"
  case $rc in
    0) echo "SURVIVED  $path: $name"; survived+=("$path: $name") ;;
    1) echo "killed    $path: $name"; killed=$((killed + 1)) ;;
    3) echo "killed    $path: $name (by a static assertion)"; killed=$((killed + 1)) ;;
    *) echo "STALE     $path: $name (does not build)"; stale+=("$path: $name") ;;
  esac
done
# Leave the copy as it was, so that a last rebuild would pass again.
echo
echo "mutate: ${killed} killed, ${#survived[@]} survived, ${#stale[@]} stale"
for s in "${survived[@]}"; do echo "  survived: $s"; done
for s in "${stale[@]}"; do echo "  stale:    $s"; done
[ ${#survived[@]} -eq 0 ] && [ ${#stale[@]} -eq 0 ]
