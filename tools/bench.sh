#!/usr/bin/env bash
# Builds the benchmarks (Release), runs them pinned to one core with 5
# repetitions, and prints the medians (CPU time) and the ratios the performance goals
# are stated in.  Pick a core that nothing else is using.  Then, where the
# daemon is built, daemon_bench pinned to DAEMON-CORES (a taskset list: one
# core, or two such as 6,7) and unpinned, each run with its medians and
# its closing note against the daemon's goals.
# Usage: tools/bench.sh [core [daemon-cores]]   (default: the last core for both)
# ACL_TCAM_JOBS: build jobs (default: every core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
core=${1:-$(($(nproc) - 1))}
daemon_cores=${2:-$core}
jobs=${ACL_TCAM_JOBS:-$(nproc)}
build="$here/build/bench"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DACL_TCAM_TESTS=OFF -DACL_TCAM_SHARED=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target codec_bench program_entries_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for b in codec_bench program_entries_bench; do
  taskset -c "$core" "$build/bench/$b" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$out/$b.json" \
    --benchmark_out_format=json 2>/dev/null
done
python3 - "$out/codec_bench.json" "$out/program_entries_bench.json" <<'PY'
import json, sys
median = {}
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            median[b["run_name"]] = b["cpu_time"] if b["time_unit"] == "ns" else None
for name, t in median.items():
    print(f"{name:44s} {t:14.1f} ns")
def ratio(label, a, b):
    print(f"{label:70s} {median[a] / median[b]:6.3f}")
print()
ratio("codec, console to /dev/null / hand encoder with printf", "BM_Codec", "BM_HandPrintf")
ratio("codec, console off / hand encoder silent", "BM_CodecConsoleOff", "BM_HandSilent")
ratio("codec, counting callback / hand encoder with printf", "BM_CodecCallback", "BM_HandPrintf")
for n in (1, 100, 10000):
    lib, off, cb = (f"BM_SendProgramEntries{v}/{n}" for v in ("", "ConsoleOff", "Callback"))
    ratio(f"program {n}: default console / printf floor", lib, f"BM_Floor/{n}")
    ratio(f"program {n}: default console / printf floor + platform send", lib, f"BM_FloorPlusSend/{n}")
    ratio(f"program {n}: console off / copy + platform send", off, f"BM_CopyPlusSend/{n}")
    ratio(f"program {n}: callback / printf floor + platform send", cb, f"BM_FloorPlusSend/{n}")
PY

# The daemon against the in-process emulator and a plain socket round trip.
if cmake --build "$build" --target help | grep '^\.\.\. daemon_bench$' >/dev/null; then
  cmake --build "$build" -j "$jobs" --target daemon_bench >/dev/null
  for pin in "$daemon_cores" ""; do
    echo
    if [ -n "$pin" ]; then
      echo "daemon_bench pinned to cores $pin:"
      run=(taskset -c "$pin" "$build/bench/daemon_bench")
    else
      echo "daemon_bench unpinned:"
      run=("$build/bench/daemon_bench")
    fi
    "${run[@]}" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>"$out/daemon_bench.txt" ||
      echo "daemon_bench failed (exit $?)"
    grep -E '_median|^daemon_bench:' "$out/daemon_bench.txt" || true
    sed -n '/^Goals (medians):/,$p' "$out/daemon_bench.txt"
  done
fi
