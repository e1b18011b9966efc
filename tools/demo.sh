#!/usr/bin/env bash
# Builds the library, the software platform and the demo, then runs the demo:
# a TCAM initialisation request answered by a linecard of the software platform.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$here" -B "$here/build/demo" -DACL_TCAM_TESTS=OFF -DACL_TCAM_BENCH=OFF >/dev/null
cmake --build "$here/build/demo" -j "$(nproc)" --target acl_tcam_demo >/dev/null
"$here/build/demo/acl_tcam_demo"
