#!/usr/bin/env bash
# msgdump's speed against the floor of reading a capture: a plain libpcap
# loop that reads every record and touches every byte (msgdump_pcap_loop).
# Two captures of 1,000,000 zoning entries each (25 MB), written by the
# library through the platform's capture with its console off: one request
# of 1,000,000 entries in 208 segments, and 1,000 requests of 1,000 entries.
# For each, the loop, `msgdump --summary`, the full decode and `msgdump
# --json` written to /dev/null run in turn, RUNS rounds on one core; the
# medians and the ratios to the loop are printed against the goals (summary
# within 3x, full decode and JSON within 10x).  Then the replay: the same
# requests sent by the library to the emulator with no capture
# (msgdump_bench_capture -), against acl-tcam-replay of each capture in
# process, on a chassis whose region holds them all (goal: within 3x).
# Builds Release into build/bench (as tools/bench.sh).
# Usage: tools/msgdump/bench_msgdump.sh [core] [runs]   (default: the last core, 21 runs)
# Exits 1 when a goal is missed.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
core=${1:-$(($(nproc) - 1))}
runs=${2:-21}
build="$here/build/bench"
tools="$build/tools/msgdump"
if [ -z "${ACL_BENCH_WORK:-}" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DACL_TCAM_TESTS=OFF -DACL_TCAM_SHARED=OFF >/dev/null
  cmake --build "$build" -j "${ACL_TCAM_JOBS:-8}" --target msgdump msgdump_pcap_loop msgdump_bench_capture \
    acl-tcam-replay >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$tools/msgdump_bench_capture" "$work/one.pcap" 1 1000000 >/dev/null
  "$tools/msgdump_bench_capture" "$work/many.pcap" 1000 1000 >/dev/null
  # The measuring part, pinned to the core as a whole.
  ACL_BENCH_WORK="$work" taskset -c "$core" bash "$0" "$@"
  exit
fi
work=$ACL_BENCH_WORK

# Microseconds one run of the command takes (its output to /dev/null).
micros() {
  local t0=${EPOCHREALTIME/./}
  "$@" >/dev/null
  local t1=${EPOCHREALTIME/./}
  echo $((t1 - t0))
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }

status=0
printf '%-44s %10s %10s %10s %10s\n' "capture" "loop ms" "summary" "full" "json"
for name in one many; do
  f="$work/$name.pcap"
  # The summary must say what the capture holds, or the times mean nothing.
  "$build/msgdump" --strict --summary "$f" | grep -q "program entries: .* 1000000 entries" ||
    { echo "msgdump does not read all 1000000 entries of $name.pcap"; exit 1; }
  : >"$work/loop" && : >"$work/summary" && : >"$work/full" && : >"$work/json"
  for _ in $(seq 3); do  # warm the page cache and the code
    "$tools/msgdump_pcap_loop" "$f" >/dev/null
    "$build/msgdump" "$f" >/dev/null
  done
  for _ in $(seq "$runs"); do
    micros "$tools/msgdump_pcap_loop" "$f" >>"$work/loop"
    micros "$build/msgdump" --summary "$f" >>"$work/summary"
    micros "$build/msgdump" "$f" >>"$work/full"
    micros "$build/msgdump" --json "$f" >>"$work/json"
  done
  loop=$(median <"$work/loop")
  summary=$(median <"$work/summary")
  full=$(median <"$work/full")
  json=$(median <"$work/json")
  what=$([ $name = one ] && echo "1 request of 1000000 entries" || echo "1000 requests of 1000 entries")
  read -r rs rf rj ok < <(awk -v l="$loop" -v s="$summary" -v f="$full" -v j="$json" \
    'BEGIN { printf "%.2f %.2f %.2f %d\n", s / l, f / l, j / l, (s <= 3 * l && f <= 10 * l && j <= 10 * l) }')
  printf '%-44s %10s %10s %10s %10s\n' "$what ($(du -m "$f" | cut -f1) MB)" "$loop" "$summary" "$full" "$json"
  printf '%-44s %10s %9sx %9sx %9sx   (goals: 3x, 10x, 10x)%s\n' "  ratio to the loop" "1" "$rs" "$rf" "$rj" \
    "$([ "$ok" = 1 ] && echo "" || echo "  MISSED")"
  [ "$ok" = 1 ] || status=1
done

# The replay in process against the library's own run of the same requests.
cat >"$work/chassis.toml" <<'TOML'
name = "bench"
[[linecard]]
slot = 0
card_id = 0x05
[[linecard.region]]
instance = 0
region = 1
capacity = 1000000
TOML
echo
printf '%-44s %10s %10s\n' "requests" "library ms" "replay ms"
for name in one many; do
  f="$work/$name.pcap"
  if [ $name = one ]; then args=(1 1000000); else args=(1000 1000); fi
  "$build/tools/replay/acl-tcam-replay" --chassis "$work/chassis.toml" "$f" | grep -qx "all replies equal" ||
    { echo "the replay of $name.pcap does not end all replies equal"; exit 1; }
  : >"$work/library" && : >"$work/replay"
  for _ in $(seq 3); do
    "$tools/msgdump_bench_capture" - "${args[@]}" >/dev/null
    "$build/tools/replay/acl-tcam-replay" --chassis "$work/chassis.toml" "$f" >/dev/null
  done
  for _ in $(seq "$runs"); do
    micros "$tools/msgdump_bench_capture" - "${args[@]}" >>"$work/library"
    micros "$build/tools/replay/acl-tcam-replay" --chassis "$work/chassis.toml" "$f" >>"$work/replay"
  done
  lib=$(median <"$work/library")
  rep=$(median <"$work/replay")
  what=$([ $name = one ] && echo "1 request of 1000000 entries" || echo "1000 requests of 1000 entries")
  read -r rr ok < <(awk -v l="$lib" -v r="$rep" 'BEGIN { printf "%.2f %d\n", r / l, (r <= 3 * l) }')
  printf '%-44s %10s %10s\n' "$what" "$lib" "$rep"
  printf '%-44s %10s %9sx   (goal: 3x)%s\n' "  ratio to the library" "1" "$rr" \
    "$([ "$ok" = 1 ] && echo "" || echo "  MISSED")"
  [ "$ok" = 1 ] || status=1
done
exit $status
