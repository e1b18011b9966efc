#!/usr/bin/env bash
# Where the daemon's path spends its instructions (callgrind), one workload
# at a time, each on a daemon of its own in a temporary folder:
#   program  the daemon serves RUNS 10,000-entry program requests (each
#            followed by the client's reset of the chassis, a control request)
#   churn    the daemon serves REQUESTS small program and delete requests
#   client   the client side of `program`: daemon_bench_client (the library
#            and the socket platform) under callgrind, the daemon native
#   clients  where perf can sample (perf record -e cpu-clock): the native
#            daemon's time while 16 client processes each make 2,000 small
#            requests, by function with what it calls (perf report --children)
# For each it prints the total, then the functions by inclusive and by self
# cost (callgrind_annotate), and keeps the profiles in OUT.
# Every process is started here and stopped by its pid; every wait is bounded.
# Usage: bench/profile_daemon.sh [BUILD [RUNS [REQUESTS [OUT]]]]
#   BUILD: a Release build with the benchmarks (default build/bench, as
#   tools/bench.sh makes it); OUT: default a new temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
runs=${2:-50}
requests=${3:-4000}
out=${4:-$(mktemp -d /tmp/acl-emud-profile-XXXXXX)}
emud="$build/daemon/acl-tcam-emud"
client="$build/bench/daemon_bench_client"
chassis="$here/daemon/chassis/demo.toml"
for f in "$emud" "$client"; do
  [ -x "$f" ] || { echo "profile_daemon.sh: $f is not built (cmake --build $build --target daemon_bench)" >&2; exit 2; }
done
mkdir -p "$out"
pid=
stop() {  # stop the daemon started last, by its pid: SIGTERM, then SIGKILL after 60 s
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
trap stop EXIT

# start NAME [valgrind...]: a daemon on $out/NAME.sock, up within 120 s.
start() {
  local name=$1
  shift
  rm -f "$out/$name.sock" "$out/$name.log"
  "$@" "$emud" --chassis "$chassis" --socket "$out/$name.sock" 2>"$out/$name.log" &
  pid=$!
  for _ in $(seq 1200); do
    grep -q "serving chassis" "$out/$name.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "profile_daemon.sh: the daemon did not start; see $out/$name.log" >&2
  exit 1
}

report() {
  local file=$1
  echo "== $file"
  # (head ends the pipe early: not a failure)
  callgrind_annotate --inclusive=yes "$file" 2>/dev/null | grep -E 'PROGRAM TOTALS|^ *[0-9,]+ ' | head -40 || true
  echo "-- self"
  callgrind_annotate "$file" 2>/dev/null | grep -E '^ *[0-9,]+ ' | head -30 || true
}

runs_input() { for _ in $(seq "$runs"); do echo run; done; }

cg=(valgrind --tool=callgrind --dump-instr=no --collect-jumps=no)

start program "${cg[@]}" --callgrind-out-file="$out/program.callgrind"
runs_input | timeout 600 "$client" program "$out/program.sock" 10000 >"$out/program.times"
stop
report "$out/program.callgrind"

start churn "${cg[@]}" --callgrind-out-file="$out/churn.callgrind"
printf 'go\n' | timeout 600 "$client" churn "$out/churn.sock" 10 "$requests" >"$out/churn.out"
stop
grep -q '^done 0x0$' "$out/churn.out" || echo "profile_daemon.sh: the churn client said: $(cat "$out/churn.out")" >&2
report "$out/churn.callgrind"

start client
runs_input | timeout 600 "${cg[@]}" --callgrind-out-file="$out/client.callgrind" \
  "$client" program "$out/client.sock" 10000 >"$out/client.times" 2>"$out/client.valgrind"
stop
report "$out/client.callgrind"
if perf record -e cpu-clock -o "$out/perf.probe" -- true >/dev/null 2>&1; then
  start clients
  perf record -e cpu-clock -F 999 --call-graph dwarf,16384 -p "$pid" -o "$out/clients.perf" >/dev/null 2>&1 &
  perf_pid=$!
  sleep 0.5
  churners=()
  for i in $(seq 0 15); do
    printf 'go\n' | timeout 300 "$client" churn "$out/clients.sock" $((10 + i)) 2000 >"$out/clients.$i.out" &
    churners+=($!)
  done
  for c in "${churners[@]}"; do wait "$c" || true; done
  kill -INT "$perf_pid" 2>/dev/null || true
  wait "$perf_pid" 2>/dev/null || true
  stop
  echo "== $out/clients.perf (16 clients: the daemon's samples, with what each function calls)"
  perf report -i "$out/clients.perf" --children --sort sym --stdio -g none 2>/dev/null | grep -E '^ +[0-9]' | head -40 || true
fi
echo "profiles in $out"
