#!/usr/bin/env bash
# Builds the benchmarks (Release), runs them pinned to one core with 5
# repetitions, and prints the medians (CPU time) and the ratios the performance goals
# are stated in.  Pick a core that nothing else is using.
# Usage: tools/bench.sh [core]      (default: the last core)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
core=${1:-$(($(nproc) - 1))}
build="$here/build/bench"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DACL_TCAM_TESTS=OFF -DACL_TCAM_SHARED=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target codec_bench program_entries_bench >/dev/null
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
