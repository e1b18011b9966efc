#!/usr/bin/env bash
# Runs a client program against acl-tcam-emud: the daemon started on a
# socket in a temporary folder, the client given that socket as its last
# argument, the daemon stopped by its pid afterwards (it must stop cleanly).
# The exit status is the client's, or 1 when the daemon does not start or
# stop as it should.  CLIENT may be several words (qemu-ppc PROGRAM).
# Usage: daemon_client_test.sh EMUD CHASSIS CLIENT...
set -uo pipefail
emud=$1 chassis=$2
shift 2
tmp=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || { kill "$pid"; wait "$pid"; }; rm -rf "$tmp"' EXIT
"$emud" --chassis "$chassis" --socket "$tmp/emud.sock" 2>"$tmp/emud.log" &
pid=$!
for _ in $(seq 400); do
  grep -q "serving chassis" "$tmp/emud.log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q "serving chassis" "$tmp/emud.log"; then
  echo "FAIL: the daemon did not start: $(cat "$tmp/emud.log")"
  exit 1
fi
"$@" "$tmp/emud.sock"
rc=$?
kill "$pid"
wait "$pid"
st=$?
pid=
if [ "$rc" -ne 0 ] || [ "$st" -ne 0 ]; then
  echo "the daemon's log (it exited with $st):"
  cat "$tmp/emud.log"
  [ "$st" -eq 0 ] || rc=1
fi
exit "$rc"
