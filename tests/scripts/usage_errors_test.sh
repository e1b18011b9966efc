#!/usr/bin/env bash
# Every program's version line and usage errors, as a table: each bad
# command line exits 2, writes nothing on standard output, and says on
# standard error, first, "NAME: " and what it refused, then "Try 'NAME
# --help' for more information.".
# Usage: usage_errors_test.sh CHASSIS VERSION NAME=PATH ...  (the programs
# that this build has; rows of the others are skipped)
set -uo pipefail
chassis=$1
version=$2
shift 2
declare -A path
for p in "$@"; do path[${p%%=*}]=${p#*=}; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# NAME | arguments (split at spaces; @C is the sample chassis) | first line
# of standard error after "NAME: ".
table=$(cat <<'ROWS'
acl-tcam-emud|--bogus|unrecognised option '--bogus'
acl-tcam-emud|--bogus --chassis @C|unrecognised option '--bogus'
acl-tcam-emud|--chassis @C --socket|option '--socket' needs a value
acl-tcam-emud||option '--chassis' is required
acl-tcam-emud|--chassis @C extra|unexpected argument 'extra'
acl-tcam-emud|--chassis @C --allow-uid abc|option '--allow-uid' does not take 'abc'
acl-tcam-emuctl|--bogus|unrecognised option '--bogus'
acl-tcam-emuctl|show extra|unexpected argument 'extra'
acl-tcam-emuctl|show --socket|option '--socket' needs a value
acl-tcam-emuctl|reload|argument NODE is required
acl-tcam-emuctl|reload node1|NODE 'node1' is not a number from 0 to 4294967295
msgdump|--bogus|unrecognised option '--bogus'
msgdump||argument FILE is required
msgdump|--kind 5 x.pcap|--kind takes 0 or 1
msgdump|--node|option '--node' needs a value
msgdump|a.pcap b.pcap|unexpected argument 'b.pcap'
msgdump|--client x a.pcapng|bad number after --client
acl-tcam-replay|--bogus|unrecognised option '--bogus'
acl-tcam-replay||argument CAPTURE is required
acl-tcam-replay|a.pcap b.pcap|unexpected argument 'b.pcap'
acl-tcam-replay|--timing slow a.pcap|--timing: recorded or fast, not slow
acl-tcam-replay|--until|option '--until' needs a value
acl_tcam_demo|--bogus|unrecognised option '--bogus'
acl_tcam_demo|--entries 2|--entries: Value 2 not in range 3 to 10000000
acl_tcam_demo|--entries|option '--entries' needs a value
acl_tcam_demo|extra|unexpected argument 'extra'
acl_tcam_demo_daemon|--bogus|unrecognised option '--bogus'
acl_tcam_demo_daemon|--entries 4194305|--entries: Value 4194305 not in range 3 to 4194304 (4194304: the most a region of acl-tcam-emud holds)
acl_tcam_demo_daemon|--capture x.pcap|--capture: against the daemon, the daemon writes the capture (acl-tcam-emud --capture)
ROWS
)
rows=0
while IFS='|' read -r name args want; do
  [ -n "${path[$name]:-}" ] || continue
  # shellcheck disable=SC2086
  set -- ${args//@C/$chassis}
  (cd "$tmp" && "${path[$name]}" "$@" >"$tmp/out" 2>"$tmp/err")
  rc=$?
  what="$name $args"
  [ "$rc" -eq 2 ] || bad "$what: exits $rc, not 2"
  [ ! -s "$tmp/out" ] || bad "$what: writes to standard output: $(head -n 1 "$tmp/out")"
  [ "$(sed -n 1p "$tmp/err")" = "$name: $want" ] || bad "$what: says '$(sed -n 1p "$tmp/err")', not '$name: $want'"
  [ "$(sed -n 2p "$tmp/err")" = "Try '$name --help' for more information." ] ||
    bad "$what: its second line is '$(sed -n 2p "$tmp/err")'"
  rows=$((rows + 1))
done <<<"$table"
# The one version line of every program, on standard output.
for name in "${!path[@]}"; do
  out=$("${path[$name]}" --version 2>"$tmp/err")
  rc=$?
  [ "$rc" -eq 0 ] && [ "$out" = "$name (acl_tcam) $version" ] && [ ! -s "$tmp/err" ] ||
    bad "$name --version: exits $rc with '$out'"
done
[ "$rows" -gt 0 ] || bad "no row of the table was run"
[ "$fail" -eq 0 ] && echo "usage errors of ${!path[*]}: $rows cases as the table says"
exit "$fail"
