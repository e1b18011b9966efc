#!/usr/bin/env bash
# Rewrites tests/golden/messages.txt from the golden scenario (native build).
# A changed golden file is a change of the wire format: say so in its commit.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$here" -B "$here/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build/native" -j "$(nproc)" --target golden_messages_test
ACL_GOLDEN_UPDATE=1 "$here/build/native/tests/golden_messages_test" >/dev/null
git -C "$here" diff --stat -- tests/golden
