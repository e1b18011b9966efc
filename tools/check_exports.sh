#!/usr/bin/env bash
# Fails when the shared library's exports and the public header disagree:
# a symbol exported that the header does not declare (or that lies outside
# the library's own names, acl_tcam_*, acl_is_*, acl_ivr_*), or a function or
# table the header declares (ACL_TCAM_API) that the library does not export.
# Usage: tools/check_exports.sh LIBRARY HEADER [NM]
set -euo pipefail
lib=$1
header=$2
nm=${3:-nm}
syms=$("$nm" -D --defined-only "$lib" | awk '{print $3}' | sort -u)
[ -n "$syms" ] || { echo "no exported symbols in $lib"; exit 1; }
declared=$(grep -v '#define' "$header" |
  sed -n 's/.*ACL_TCAM_API[^(\[]*[ *]\([A-Za-z_0-9]*\) *[(\[].*/\1/p' | sort -u)
[ -n "$declared" ] || { echo "no ACL_TCAM_API declarations in $header"; exit 1; }
status=0
bad=$(printf '%s\n' "$syms" | grep -v -E '^(acl_tcam_|acl_is_|acl_ivr_)' || true)
if [ -n "$bad" ]; then
  echo "exports of $lib outside the library's names:"
  printf '%s\n' "$bad"
  status=1
fi
undeclared=$(comm -23 <(printf '%s\n' "$syms") <(printf '%s\n' "$declared"))
if [ -n "$undeclared" ]; then
  echo "exported by $lib but not declared in $header:"
  printf '%s\n' "$undeclared"
  status=1
fi
missing=$(comm -13 <(printf '%s\n' "$syms") <(printf '%s\n' "$declared"))
if [ -n "$missing" ]; then
  echo "declared in $header but not exported by $lib:"
  printf '%s\n' "$missing"
  status=1
fi
[ "$status" -eq 0 ] || exit 1
echo "exports of $lib: $(printf '%s\n' "$syms" | wc -l) symbols, each one declared in $(basename "$header")"
