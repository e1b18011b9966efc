#!/usr/bin/env bash
# Puts the tables that dissector/gen_tables.cpp writes from the decoder's own
# (header layouts, requests, field catalogues, status names) into
# dissector/acl_tcam.lua, between its "BEGIN GENERATED TABLES" and "END
# GENERATED TABLES" lines.  With --check, only says whether they are in place
# (exit 1 when they are not: run this script without --check).
# Usage: tools/update_dissector.sh [--check] [GENERATOR]
#        (default GENERATOR: build/native's, built first)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
gen=${1:-}
if [ -z "$gen" ]; then
  cmake -S "$here" -B "$here/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$here/build/native" -j 8 --target acl_dissector_tables >/dev/null
  gen="$here/build/native/dissector/acl_dissector_tables"
fi
lua="$here/dissector/acl_tcam.lua"
tables=$(mktemp)
updated=$(mktemp)
trap 'rm -f "$tables" "$updated"' EXIT
"$gen" >"$tables"
awk -v tables="$tables" '
  /^-- BEGIN GENERATED TABLES/ { while ((getline l < tables) > 0) print l; skip = 1; next }
  /^-- END GENERATED TABLES/ { skip = 0; next }
  !skip { print }
' "$lua" >"$updated"
if [ $check = 1 ]; then
  if ! cmp -s "$lua" "$updated"; then
    diff -u "$lua" "$updated" | head -40
    echo "dissector/acl_tcam.lua: its tables are not the decoder's; run tools/update_dissector.sh"
    exit 1
  fi
  exit 0
fi
cp "$updated" "$lua"
