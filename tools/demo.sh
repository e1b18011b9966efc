#!/usr/bin/env bash
# Builds the library, the software platform, the linecard service emulator,
# the demo and msgdump in build/demo, then runs the demo: a zoning-style
# workload against a chassis of emulated linecards.  Installs only the
# packages it needs (Debian packages cmake, g++, make, libcli11-dev for the
# demo's command line, and pkgconf and libpcap-dev for the message capture
# and msgdump), and only when they are missing.  Arguments go to the demo
# (build/demo/acl_tcam_demo --help lists them), e.g.
#   tools/demo.sh --entries 1000000
# The summary goes to the terminal, the library's own console lines to
# build/demo/acl_tcam_demo.log and every message of the run to
# build/demo/acl_tcam_demo.pcap (read it with build/demo/msgdump), unless
# --log or --capture say otherwise.  Exits non-zero when any step's outcome
# differs from what the scenario expects.
#
# With --daemon (first), the chassis runs in a process of its own:
# acl-tcam-emud is started on a temporary socket with the sample chassis
# (the demo's), the demo built against the socket platform runs as a
# separate process (its faults injected through the daemon's control
# requests) and prints the same summary, and the daemon is stopped by its
# pid.  The daemon's capture goes to build/demo/acl_tcam_demo_daemon.pcapng.
# (Also needs libtomlplusplus-dev.)  --build-dir DIR (after --daemon) runs
# what DIR already holds instead of building.
#   tools/demo.sh --daemon [--build-dir DIR] [demo arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
daemon=no
dir=""
if [ "${1:-}" = --daemon ]; then
  daemon=yes
  shift
  case "${1:-}" in
    --build-dir) dir=$2; shift 2 ;;
    --build-dir=*) dir=${1#--build-dir=}; shift ;;
  esac
fi
pkgs=(cmake g++ make pkgconf libpcap-dev libcli11-dev)
targets=(acl_tcam_demo msgdump)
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
  cmake --build "$dir" -j "${ACL_TCAM_JOBS:-$(nproc)}" --target "${targets[@]}" >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log"; exit 1; }
fi

if [ $daemon = no ]; then
  echo "demo.sh: running $dir/acl_tcam_demo $*"
  echo
  exec "$dir/acl_tcam_demo" --log "$dir/acl_tcam_demo.log" "$@"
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
