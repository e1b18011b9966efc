#!/usr/bin/env bash
# Builds the library, the software platform, the linecard service emulator
# and the demo, then runs the demo: a zoning-style workload against a chassis
# of emulated linecards.  Installs only the build tools it needs (Debian
# packages cmake, g++, make), and only when they are missing.  The summary
# goes to the terminal, the library's own console lines to
# build/demo/acl_tcam_demo.log.  Exits non-zero when any step's outcome
# differs from what the scenario expects.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/deps.sh" cmake g++ make
cmake -S "$here" -B "$here/build/demo" -DACL_TCAM_TESTS=OFF -DACL_TCAM_BENCH=OFF >/dev/null
cmake --build "$here/build/demo" -j "$(nproc)" --target acl_tcam_demo >/dev/null
"$here/build/demo/acl_tcam_demo" "$here/build/demo/acl_tcam_demo.log"
