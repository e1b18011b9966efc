#!/usr/bin/env bash
# Builds the library, the software platform, the linecard service emulator
# and the demo, then runs the demo: a zoning-style workload against a chassis
# of emulated linecards.  Installs only the packages it needs (Debian
# packages cmake, g++, make, and pkgconf, libpcap-dev and libcli11-dev for the message
# capture and msgdump), and only when they are missing.  The summary goes to
# the terminal, the library's own console lines to build/demo/acl_tcam_demo.log
# and every message of the run to build/demo/acl_tcam_demo.pcap (read it with
# build/demo/msgdump).  Exits non-zero when any step's outcome differs from
# what the scenario expects.
#
# With --daemon, the chassis runs in a process of its own: acl-tcam-emud is
# started on a temporary socket with the sample chassis (the demo's), the
# demo built against the socket platform runs as a separate process (its
# faults injected through the daemon's control requests) and prints the same
# summary, and the daemon is stopped by its pid.  The daemon's capture goes to
# build/demo/acl_tcam_demo_daemon.pcapng.  (Also needs libtomlplusplus-dev.)  --build-dir DIR runs what DIR already holds instead of
# building.
# Usage: tools/demo.sh [--daemon [--build-dir DIR]]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
daemon=0
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --daemon) daemon=1 ;;
    --build-dir) build=$2; shift ;;
    --build-dir=*) build=${1#--build-dir=} ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "tools/demo.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "$build" ]; then
  build="$here/build/demo"
  pkgs=(cmake g++ make pkgconf libpcap-dev libcli11-dev)
  targets=(acl_tcam_demo msgdump)
  if [ $daemon = 1 ]; then
    pkgs+=(libtomlplusplus-dev)
    targets=(acl_tcam_demo_daemon acl-tcam-emud msgdump)
  fi
  bash "$here/tools/deps.sh" "${pkgs[@]}"
  cmake -S "$here" -B "$build" -DACL_TCAM_TESTS=OFF -DACL_TCAM_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null
fi

if [ $daemon = 0 ]; then
  exec "$build/acl_tcam_demo" "$build/acl_tcam_demo.log"
fi

tmp=$(mktemp -d)
emud_pid=""
cleanup() {
  if [ -n "$emud_pid" ]; then kill -TERM "$emud_pid" 2>/dev/null || true; wait "$emud_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
sock="$tmp/emud.sock"
capture="$build/acl_tcam_demo_daemon.pcapng"
"$build/daemon/acl-tcam-emud" --chassis "$here/daemon/chassis/demo.toml" --socket "$sock" \
  --capture "$capture" 2>"$tmp/emud.log" &
emud_pid=$!
for _ in $(seq 400); do
  grep -q "serving chassis" "$tmp/emud.log" 2>/dev/null && break
  kill -0 "$emud_pid" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q "serving chassis" "$tmp/emud.log"; then
  cat "$tmp/emud.log" >&2
  echo "tools/demo.sh: the daemon did not start" >&2
  exit 1
fi
rc=0
ACL_TCAM_EMUD_SOCKET="$sock" "$build/acl_tcam_demo_daemon" "$build/acl_tcam_demo_daemon.log" || rc=$?
kill -TERM "$emud_pid"
wait "$emud_pid" || rc=1
emud_pid=""
# The daemon's own account of the run: what it served and captured.
sed 's/^acl-tcam-emud: /daemon: /' "$tmp/emud.log"
echo "daemon capture: $capture (read it with msgdump)"
exit $rc
