#!/usr/bin/env bash
# acl_tcam_demo_daemon takes at most as many zoning entries as a region of
# acl-tcam-emud holds (4194304, as many as the emulator's): one more is a
# usage error that says why, and a run of the largest workload against the
# demo's chassis has every outcome the expected one.  The daemon runs in a
# temporary folder and is stopped by its pid.
# Usage: demo_daemon_entries_test.sh EMUD CHASSIS DEMO
set -uo pipefail
emud=$1 chassis=$2 demo=$3
tmp=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || { kill "$pid"; wait "$pid"; }; rm -rf "$tmp"' EXIT
export ACL_TCAM_EMUD_SOCKET=$tmp/emud.sock
fail=0
bad() { echo "FAIL: $*"; fail=1; }

"$demo" --entries 4194305 --log "$tmp/demo.log" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 2 ] || bad "--entries 4194305 exits $rc, not 2"
[ ! -s "$tmp/out" ] || bad "--entries 4194305 writes to standard output: $(cat "$tmp/out")"
grep -qxF "acl_tcam_demo_daemon: --entries: Value 4194305 not in range 3 to 4194304 (4194304: the most a region of acl-tcam-emud holds)" \
  "$tmp/err" || bad "--entries 4194305 says: $(cat "$tmp/err")"

"$emud" --chassis "$chassis" --socket "$ACL_TCAM_EMUD_SOCKET" 2>"$tmp/emud.log" &
pid=$!
for _ in $(seq 400); do
  grep -q "serving chassis" "$tmp/emud.log" && break
  sleep 0.05
done
"$demo" --entries 4194304 --log "$tmp/demo.log" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || bad "--entries 4194304 exits $rc: $(cat "$tmp/out" "$tmp/err")"
grep -q "program 4194304 zoning entries on fc0 *ok " "$tmp/out" ||
  bad "4194304 entries not programmed: $(cat "$tmp/out")"
[ "$fail" -eq 0 ] && echo "acl_tcam_demo_daemon: 4194304 entries run, 4194305 refused"
exit "$fail"
