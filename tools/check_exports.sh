#!/usr/bin/env bash
# Fails when the shared library exports any symbol other than the library's
# own functions and tables (acl_tcam_*, acl_is_*, acl_ivr_*).
set -euo pipefail
lib=$1
nm=${2:-nm}
syms=$("$nm" -D --defined-only "$lib" | awk '{print $3}')
[ -n "$syms" ] || { echo "no exported symbols in $lib"; exit 1; }
bad=$(printf '%s\n' "$syms" | grep -v -E '^(acl_tcam_|acl_is_|acl_ivr_)' || true)
if [ -n "$bad" ]; then
  echo "unexpected exports in $lib:"
  printf '%s\n' "$bad"
  exit 1
fi
echo "exports of $lib: $(printf '%s\n' "$syms" | wc -l) symbols, all the library's own"
