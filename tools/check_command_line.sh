#!/usr/bin/env bash
# Checks a program's command line against its manual page and the GNU habits:
#   PROGRAM --help      exits 0, writes to standard output only, names in
#                       its Options and Commands exactly the options the
#                       manual page's OPTIONS and COMMANDS sections name,
#                       and lists exactly the commands of its COMMANDS
#                       section (when it has one); groff finds nothing to
#                       warn about in the page;
#   PROGRAM --version   exits 0 with the one line "NAME (acl_tcam) VERSION"
#                       on standard output (NAME: the page's);
#   PROGRAM --no-such-option
#                       exits 2 with "NAME: unrecognised option
#                       '--no-such-option'" first on standard error and
#                       nothing on standard output.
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
cp "$tmp/out" "$tmp/help"
[ "$rc" -eq 0 ] || bad "--help exits $rc"
[ -s "$tmp/out" ] || bad "--help prints nothing on standard output"
[ ! -s "$tmp/err" ] || bad "--help writes to standard error: $(cat "$tmp/err")"
# Long options and -h as each text names them (roff writes \- for -).
options() { grep -oE -- '(^|[^a-z-])(--[a-z][a-z0-9-]*|-h)' | sed -E 's/^[^-]//' | sort -u; }
awk '/^[A-Z][a-z ]*:$/ { on = ($0 == "Options:" || $0 == "Commands:") } on' "$tmp/help" | options >"$tmp/help_opts"
awk '/^\.SH/ { in_opts = ($2 == "OPTIONS" || $2 == "COMMANDS") } in_opts' "$man" | sed 's/\\-/-/g' | options >"$tmp/man_opts"
[ -s "$tmp/man_opts" ] || bad "no options in the OPTIONS section of $man"
if ! diff -u --label "options in --help" --label "options in $(basename "$man")" \
     "$tmp/help_opts" "$tmp/man_opts"; then
  bad "--help and the manual page name different options"
fi
# Commands: the terms under "Commands:" in --help, and the tags of the
# COMMANDS section's paragraphs.
awk '/^Commands:$/ { on = 1; next } /^[^ ]/ { on = 0 } on && /^  [a-z]/' "$tmp/help" |
  sed -E 's/^  //; s/ {2,}.*$//' | sort >"$tmp/help_cmds"
awk '/^\.SH/ { on = ($2 == "COMMANDS") } on && prev == ".TP" { print } { prev = $0 }' "$man" |
  sed -E 's/\\f[BRI]//g; s/\\-/-/g' | sort >"$tmp/man_cmds"
if ! diff -u --label "commands in --help" --label "commands in $(basename "$man")" \
     "$tmp/help_cmds" "$tmp/man_cmds"; then
  bad "--help and the manual page list different commands"
fi
if command -v groff >/dev/null && groff -man -ww -z "$man" 2>&1 | grep .; then
  bad "groff warns about $(basename "$man")"
fi

"$@" --version >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || bad "--version exits $rc"
[ "$(wc -l <"$tmp/out")" -eq 1 ] || bad "--version prints $(wc -l <"$tmp/out") lines"
name=$(basename "$man"); name=${name%.*}
[ "$(cat "$tmp/out")" = "$name (acl_tcam) $version" ] ||
  bad "--version prints '$(cat "$tmp/out")', not '$name (acl_tcam) $version'"
[ ! -s "$tmp/err" ] || bad "--version writes to standard error"

"$@" --no-such-option >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 2 ] || bad "a usage error exits $rc, not 2"
[ -s "$tmp/err" ] || bad "a usage error says nothing on standard error"
name=$(basename "$man"); name=${name%.*}
[ "$(head -n 1 "$tmp/err")" = "$name: unrecognised option '--no-such-option'" ] ||
  bad "a usage error says '$(head -n 1 "$tmp/err")', not \"$name: unrecognised option '--no-such-option'\""
[ ! -s "$tmp/out" ] || bad "a usage error writes to standard output"

[ "$fail" -eq 0 ] && echo "command line of $name: as its manual page and the GNU habits say"
exit "$fail"
