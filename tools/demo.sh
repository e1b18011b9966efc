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
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/build/demo"
bash "$here/tools/deps.sh" cmake g++ make pkgconf libpcap-dev libcli11-dev
mkdir -p "$dir"
first=yes
[ -f "$dir/acl_tcam_demo" ] && first=no
echo "demo.sh: configuring $dir"
cmake -S "$here" -B "$dir" -DACL_TCAM_TESTS=OFF -DACL_TCAM_BENCH=OFF >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log"; exit 1; }
if [ "$first" = yes ]; then
  echo "demo.sh: building the library, the software platform, the emulator, the demo and msgdump" \
       "(the first build takes a minute or two)"
else
  echo "demo.sh: bringing the demo and msgdump up to date"
fi
cmake --build "$dir" -j "${ACL_TCAM_JOBS:-$(nproc)}" --target acl_tcam_demo msgdump >"$dir/build.log" 2>&1 ||
  { cat "$dir/build.log"; exit 1; }
echo "demo.sh: running $dir/acl_tcam_demo $*"
echo
"$dir/acl_tcam_demo" --log "$dir/acl_tcam_demo.log" "$@"
