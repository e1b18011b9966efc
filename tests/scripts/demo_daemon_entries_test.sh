#!/usr/bin/env bash
# acl_tcam_demo_daemon takes at most as many zoning entries as a region of
# acl-tcam-emud holds (65536): one more is a usage error that says why, and a
# run of the largest workload against the demo's chassis has every outcome
# the expected one.  The daemon runs in a temporary folder and is stopped by
# its pid.
# Usage: demo_daemon_entries_test.sh EMUD CHASSIS DEMO
set -uo pipefail
emud=$1 chassis=$2 demo=$3
tmp=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || { kill "$pid"; wait "$pid"; }; rm -rf "$tmp"' EXIT
export ACL_TCAM_EMUD_SOCKET=$tmp/emud.sock
fail=0
bad() { echo "FAIL: $*"; fail=1; }

"$demo" --entries 65537 --log "$tmp/demo.log" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 2 ] || bad "--entries 65537 exits $rc, not 2"
[ ! -s "$tmp/out" ] || bad "--entries 65537 writes to standard output: $(cat "$tmp/out")"
grep -qxF "acl_tcam_demo_daemon: --entries: Value 65537 not in range 3 to 65536 (65536: the most a region of acl-tcam-emud holds)" \
  "$tmp/err" || bad "--entries 65537 says: $(cat "$tmp/err")"

"$emud" --chassis "$chassis" --socket "$ACL_TCAM_EMUD_SOCKET" 2>"$tmp/emud.log" &
pid=$!
for _ in $(seq 400); do
  grep -q "serving chassis" "$tmp/emud.log" && break
  sleep 0.05
done
"$demo" --entries 65536 --log "$tmp/demo.log" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || bad "--entries 65536 exits $rc: $(cat "$tmp/out" "$tmp/err")"
grep -q "program 65536 zoning entries on fc0 *ok " "$tmp/out" ||
  bad "65536 entries not programmed: $(cat "$tmp/out")"
[ "$fail" -eq 0 ] && echo "acl_tcam_demo_daemon: 65536 entries run, 65537 refused"
exit "$fail"
