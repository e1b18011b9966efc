#!/usr/bin/env bash
# Checks a program's command line against its manual page and the GNU habits:
#   PROGRAM --help      exits 0, writes to standard output only, and names
#                       exactly the options the manual page names;
#   PROGRAM --version   exits 0 with one line on standard output that ends in
#                       VERSION;
#   PROGRAM --no-such-option
#                       exits 2 with a message on standard error and nothing
#                       on standard output.
# Usage: tools/check_command_line.sh MANPAGE VERSION PROGRAM [ARGS ...]
#   (PROGRAM ARGS ... is the command to run, e.g. under an emulator)
set -uo pipefail
man=$1
version=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

"$@" --help >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || bad "--help exits $rc"
[ -s "$tmp/out" ] || bad "--help prints nothing on standard output"
[ ! -s "$tmp/err" ] || bad "--help writes to standard error: $(cat "$tmp/err")"
# Long options and -h as each text names them (roff writes \- for -).
options() { grep -oE -- '(^|[^a-z-])(--[a-z][a-z0-9-]*|-h)' | sed -E 's/^[^-]//' | sort -u; }
options <"$tmp/out" >"$tmp/help_opts"
awk '/^\.SH/ { in_opts = ($2 == "OPTIONS") } in_opts' "$man" | sed 's/\\-/-/g' | options >"$tmp/man_opts"
[ -s "$tmp/man_opts" ] || bad "no options in the OPTIONS section of $man"
if ! diff -u --label "options in --help" --label "options in $(basename "$man")" \
     "$tmp/help_opts" "$tmp/man_opts"; then
  bad "--help and the manual page name different options"
fi

"$@" --version >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || bad "--version exits $rc"
[ "$(wc -l <"$tmp/out")" -eq 1 ] || bad "--version prints $(wc -l <"$tmp/out") lines"
grep -qE " ${version//./\\.}\$" "$tmp/out" || bad "--version prints '$(cat "$tmp/out")', not version $version"
[ ! -s "$tmp/err" ] || bad "--version writes to standard error"

"$@" --no-such-option >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 2 ] || bad "a usage error exits $rc, not 2"
[ -s "$tmp/err" ] || bad "a usage error says nothing on standard error"
[ ! -s "$tmp/out" ] || bad "a usage error writes to standard output"

[ "$fail" -eq 0 ] && echo "command line of $(basename "$man" .1): as its manual page and the GNU habits say"
exit "$fail"
