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
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/deps.sh" cmake g++ make pkgconf libpcap-dev libcli11-dev
cmake -S "$here" -B "$here/build/demo" -DACL_TCAM_TESTS=OFF -DACL_TCAM_BENCH=OFF >/dev/null
cmake --build "$here/build/demo" -j "$(nproc)" --target acl_tcam_demo msgdump >/dev/null
"$here/build/demo/acl_tcam_demo" "$here/build/demo/acl_tcam_demo.log"
