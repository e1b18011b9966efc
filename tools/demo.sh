#!/usr/bin/env bash
# Builds the library, the software platform, the linecard service emulator,
# the demo and msgdump in build/demo, then runs the demo: a zoning-style
# workload against a chassis of emulated linecards.  Installs only the
# packages it needs (Debian packages cmake, g++, make, libcli11-dev for the
# demo's command line, and pkgconf and libpcap-dev for the message capture
# and msgdump), and only when they are missing.  demo.sh --help lists its
# own options and the demo's; every argument is checked before anything is
# built, a daemon started or a file written.  E.g.
#   tools/demo.sh --entries 1000000
# The summary goes to the terminal, the library's own console lines to
# build/demo/acl_tcam_demo.log and every message of the run to
# build/demo/acl_tcam_demo.pcap (read it with build/demo/msgdump), unless
# --log or --capture say otherwise.  Exits non-zero when any step's outcome
# differs from what the scenario expects, 2 for a bad argument.
#
# With --daemon, the chassis runs in a process of its own: acl-tcam-emud is
# started on a temporary socket with the sample chassis (the demo's), the
# demo built against the socket platform runs as a separate process (its
# faults injected through the daemon's control requests) and prints the
# same summary, and the daemon is stopped by its pid.  The daemon's capture
# goes to build/demo/acl_tcam_demo_daemon.pcapng.  (Also needs
# libtomlplusplus-dev.)  --build-dir DIR runs what DIR already holds
# instead of building; ACL_TCAM_JOBS sets the build's parallel jobs.
#   tools/demo.sh --daemon [--build-dir DIR] [demo arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
me=tools/demo.sh

usage() {
  cat <<'EOF'
Usage: tools/demo.sh [--daemon] [--build-dir DIR] [DEMO OPTION]...
Builds the demo (and what it needs) in build/demo, then runs it: a
zoning-style workload through acl_tcam against a chassis of emulated
linecards, one line per step. Every argument is checked before anything is
built or started.

Options of demo.sh (anywhere on the line):
  --daemon                Run the chassis in a process of its own:
                          acl-tcam-emud on a temporary socket with the sample
                          chassis, and the demo built against the socket
                          platform; the daemon's capture goes to
                          DIR/acl_tcam_demo_daemon.pcapng.
  --build-dir DIR         Run what DIR already holds instead of building in
                          build/demo (DIR above).
  -h, --help              Print this help and exit.

Options of the demo (acl_tcam_demo(1)):
  --entries N             The number of zoning entries, from 3 to 10000000
                          (with --daemon: to 4194304), default 6000.
  --log PATH              The library's console lines (default
                          DIR/acl_tcam_demo.log, with --daemon
                          DIR/acl_tcam_demo_daemon.log).
  --capture PATH          The capture of the run (default: the log's name
                          with .pcap); not with --daemon, where the daemon
                          writes the capture.
  --version               Print the demo's version and exit.

Environment:
  ACL_TCAM_JOBS           How many compile jobs the build runs at once
                          (default: the number of processors, nproc).

Exit status: the demo's (0 when every step's outcome is the expected one, 1
when any differs), 1 when the build fails, 2 for a bad argument.
EOF
}

refuse() {
  echo "$me: $*" >&2
  echo "Try '$me --help' for more information." >&2
  exit 2
}

# The folder of a file to be written must be there.
writable_place() {
  local d
  d=$(dirname -- "$2")
  [ -d "$d" ] || refuse "$1: no folder $d for $2"
}

# demo.sh's own options, and the demo's, all checked before anything is
# built, started or written.
daemon=no
dir=""
entries=""
capture_given=no
demo_args=()
while [ $# -gt 0 ]; do
  arg=$1
  shift
  case "$arg" in
    -h | --help) usage; exit 0 ;;
    --daemon) daemon=yes ;;
    --build-dir | --entries | --log | --capture)
      [ $# -gt 0 ] || refuse "option '$arg' needs a value"
      set -- "$arg=$1" "${@:2}" ;;
    --build-dir=*) dir=${arg#*=}; [ -n "$dir" ] || refuse "option '--build-dir' needs a value" ;;
    --entries=*)
      entries=${arg#*=}
      [[ "$entries" =~ ^[0-9]+$ ]] || refuse "--entries: '$entries' is not a number"
      demo_args+=("--entries" "$entries") ;;
    --log=* | --capture=*)
      opt=${arg%%=*}
      value=${arg#*=}
      [ -n "$value" ] || refuse "option '$opt' needs a value"
      writable_place "$opt" "$value"
      [ "$opt" = --capture ] && capture_given=yes
      demo_args+=("$opt" "$value") ;;
    --version) demo_args+=("--version") ;;
    -*) refuse "unrecognised option '$arg'" ;;
    *) refuse "unexpected argument '$arg'" ;;
  esac
done
most=10000000
[ $daemon = yes ] && most=4194304
if [ -n "$entries" ] && { [ ${#entries} -gt 9 ] || [ "$((10#$entries))" -lt 3 ] || [ "$((10#$entries))" -gt $most ]; }; then
  refuse "--entries: $entries is not from 3 to $most"
fi
if [ $daemon = yes ] && [ $capture_given = yes ]; then
  refuse "--capture: against the daemon, the daemon writes the capture (acl_tcam_demo_daemon.pcapng)"
fi
jobs=${ACL_TCAM_JOBS:-}
if [ -n "$jobs" ] && ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  refuse "ACL_TCAM_JOBS='$jobs' is not a number of jobs"
fi
if [ -n "$dir" ]; then
  [ -d "$dir" ] || refuse "--build-dir: no folder $dir"
  dir=$(cd "$dir" && pwd)
fi
set -- "${demo_args[@]+"${demo_args[@]}"}"

pkgs=(cmake g++ make pkgconf libpcap-dev libcli11-dev)
targets=(acl_tcam_demo msgdump acl_tcam_demo_manpage msgdump_manpage)
demo=acl_tcam_demo
if [ $daemon = yes ]; then
  pkgs+=(libtomlplusplus-dev)
  targets=(acl_tcam_demo_daemon acl-tcam-emud msgdump)
  demo=acl_tcam_demo_daemon
fi

if [ -z "$dir" ]; then
  dir="$here/build/demo"
  bash "$here/tools/deps.sh" "${pkgs[@]}"
  mkdir -p "$dir"
  first=yes
  [ -f "$dir/$demo" ] && first=no
  echo "demo.sh: configuring $dir"
  cmake -S "$here" -B "$dir" -DACL_TCAM_TESTS=OFF -DACL_TCAM_BENCH=OFF >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
  if [ "$first" = yes ]; then
    echo "demo.sh: building ${targets[*]} (the first build takes a minute or two)"
  else
    echo "demo.sh: bringing ${targets[*]} up to date"
  fi
  cmake --build "$dir" -j "${jobs:-$(nproc)}" --target "${targets[@]}" >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log"; exit 1; }
fi

if [ $daemon = no ]; then
  if [ "$*" != --version ]; then
    echo "demo.sh: running $dir/acl_tcam_demo $*"
    echo
  fi
  exec "$dir/acl_tcam_demo" --log "$dir/acl_tcam_demo.log" "$@"
fi

if [ "$*" = --version ]; then
  exec "$dir/acl_tcam_demo_daemon" --version
fi
tmp=$(mktemp -d)
emud_pid=""
cleanup() {
  if [ -n "$emud_pid" ]; then kill -TERM "$emud_pid" 2>/dev/null || true; wait "$emud_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
sock="$tmp/emud.sock"
capture="$dir/acl_tcam_demo_daemon.pcapng"
"$dir/daemon/acl-tcam-emud" --chassis "$here/daemon/chassis/demo.toml" --socket "$sock" \
  --capture "$capture" 2>"$tmp/emud.log" &
emud_pid=$!
for _ in $(seq 400); do
  grep -q "serving chassis" "$tmp/emud.log" 2>/dev/null && break
  kill -0 "$emud_pid" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q "serving chassis" "$tmp/emud.log"; then
  cat "$tmp/emud.log" >&2
  echo "demo.sh: the daemon did not start" >&2
  exit 1
fi
echo "demo.sh: acl-tcam-emud (pid $emud_pid) serves the sample chassis on $sock;" \
     "running $dir/acl_tcam_demo_daemon $*"
echo
rc=0
ACL_TCAM_EMUD_SOCKET="$sock" "$dir/acl_tcam_demo_daemon" --log "$dir/acl_tcam_demo_daemon.log" "$@" || rc=$?
kill -TERM "$emud_pid"
wait "$emud_pid" || rc=1
emud_pid=""
# The daemon's own account of the run: what it served and captured.
sed 's/^acl-tcam-emud: /daemon: /' "$tmp/emud.log"
echo "daemon capture: $capture (read it with msgdump)"
exit $rc
