#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each of them for
# a given number of executions, split over parallel jobs.  Every target starts
# from its committed seed corpus (fuzz/corpus/<name>) in a working copy under
# build/fuzz/work; findings land in build/fuzz/work/<name>/findings.  Prints
# executions, time and findings per target.
# Usage: tools/fuzz.sh [-n RUNS] [-j JOBS] [target ...]   (ACL_FUZZ_BUILD: another folder)
#   RUNS  executions per target (default 1000000), JOBS parallel jobs (default 1)
#   target: names of directories under fuzz/corpus (default: all)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=1000000
jobs=1
while getopts "n:j:" opt; do
  case "$opt" in
    n) runs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-j JOBS] [target ...]"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
bash "$here/tools/deps.sh" clang libclang-rt-14-dev

dir="${ACL_FUZZ_BUILD:-$here/build/fuzz}"  # build and work folder
CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DACL_TCAM_FUZZ=ON -DACL_TCAM_TESTS=OFF -DACL_TCAM_SHARED=OFF -DACL_TCAM_BENCH=OFF >/dev/null
# clang's warnings (the gcc builds treat them as errors) go to build.log.
cmake --build "$dir" -j "$(nproc)" >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in "$here"/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

status=0
printf '%-40s %12s %8s %s\n' target executions seconds findings
for t in "${targets[@]}"; do
  exe="$dir/fuzz/${t}_fuzz"
  dict="$here/fuzz/dict/$t.dict"
  [ -f "$dict" ] || dict="$here/fuzz/dict/replies.dict"
  work="$dir/work/$t"
  rm -rf "$work/logs"
  mkdir -p "$work/corpus" "$work/findings" "$work/logs"
  cp -n "$here/fuzz/corpus/$t/"* "$work/corpus/"
  per_job=$(( (runs + jobs - 1) / jobs ))
  start=$(date +%s)
  # Output of the decoders goes to /dev/null (-close_fd_mask=1); every
  # allocation of an input must be released (-detect_leaks=1).
  # -entropic=0: the default scheduling spends most of the time of these small
  # targets weighing features; plain scheduling runs them several times faster.
  # The emulator's and the message decoder's inputs are runs of messages
  # (segments of one request among them; the drops request alone is 536
  # bytes): they get room for several.
  max_len=512
  case "$t" in emu_requests|message_decoder) max_len=4096 ;; esac
  flags=(-runs="$per_job" -dict="$dict" -close_fd_mask=1 -detect_leaks=1 -max_len="$max_len" -entropic=0
         -print_final_stats=1 -artifact_prefix="$work/findings/")
  if [ "$jobs" -eq 1 ]; then
    (cd "$work/logs" && "$exe" "${flags[@]}" "$work/corpus" 2>fuzz-0.log) || true
  else
    # Each job writes logs/fuzz-<n>.log.
    (cd "$work/logs" && "$exe" "${flags[@]}" -jobs="$jobs" -workers="$jobs" \
        "$work/corpus" >/dev/null 2>&1) || true
  fi
  secs=$(( $(date +%s) - start ))
  done_runs=0
  for l in "$work"/logs/fuzz-*.log; do
    n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$l" | awk '{print $2}' | tail -1)
    done_runs=$(( done_runs + ${n:-0} ))
  done
  findings=$(find "$work/findings" -type f | wc -l)
  [ "$findings" -eq 0 ] || status=1
  # A target that did not run its executions (it failed to start, or stopped) fails too.
  [ "$done_runs" -ge "$runs" ] || { [ "$findings" -ne 0 ] || echo "fuzz: $t ran $done_runs of $runs" >&2; status=1; }
  printf '%-40s %12s %8s %s\n' "$t" "$done_runs" "$secs" "$findings"
done
exit $status
