#!/usr/bin/env bash
# The daemon demo's capture replays with every reply equal: in process
# (against the sample chassis), client by client, and against a daemon of
# its own; the in-process demo's capture replays equal against the daemon
# too; and --until leaves the daemon's chassis as it was after that request.
# Daemons run in a temporary folder and are stopped by their pids.
# Where tshark is installed, the dissector names the capture's client in the
# source column of a request and the destination column of its reply.
# Usage: replay_daemon_demo_test.sh EMUD CHASSIS DEMO_DAEMON REPLAY DEMO_CAPTURE DISSECTOR
set -uo pipefail
emud=$1 chassis=$2 demo=$3 replay=$4 demo_capture=$5 lua=$6
tmp=$(mktemp -d)
pid=
stop() { [ -z "$pid" ] || { kill "$pid"; wait "$pid"; }; pid=; }
trap 'stop; rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
start() {  # start SOCKET [ARGS]: a daemon on SOCKET
  local sock=$1
  shift
  "$emud" --chassis "$chassis" --socket "$sock" "$@" 2>"$tmp/emud.log" &
  pid=$!
  for _ in $(seq 400); do
    grep -q "serving chassis" "$tmp/emud.log" && return 0
    sleep 0.05
  done
  bad "the daemon did not start: $(cat "$tmp/emud.log")"
  return 1
}
summary="22 requests sent, 20 replies equal, 0 replies different, 1 request never answered in the recording, 1 request refused in the recording (not sent)
all replies equal"
expect() {  # expect WHAT COMMAND...: exits 0 and prints the demo's summary
  local what=$1
  shift
  "$@" >"$tmp/out" 2>"$tmp/err"
  local rc=$?
  [ "$rc" -eq 0 ] || bad "$what: exits $rc: $(cat "$tmp/out" "$tmp/err")"
  [ "$(cat "$tmp/out")" = "$summary" ] || bad "$what: says $(cat "$tmp/out")"
}

start "$tmp/a.sock" --capture "$tmp/demo.pcapng" || exit 1
ACL_TCAM_EMUD_SOCKET=$tmp/a.sock "$demo" --log "$tmp/demo.log" >"$tmp/demo.out" 2>&1 ||
  bad "the daemon demo failed: $(cat "$tmp/demo.out")"
stop

expect "the daemon demo's capture in process" "$replay" "$tmp/demo.pcapng"
# The demo's requests are those of one client (its other connections carry
# only control requests, which the capture does not hold).
client=$("$replay" --json "$tmp/demo.pcapng" >/dev/null; for c in $(seq 1 8); do
  "$replay" --json --client "$c" "$tmp/demo.pcapng" | grep -q '"sent": 22,' && { echo "$c"; break; }; done)
[ -n "$client" ] || bad "no client of the capture carries the demo's 22 requests"

start "$tmp/b.sock" || exit 1
expect "the daemon demo's capture against a daemon" "$replay" --socket "$tmp/b.sock" "$tmp/demo.pcapng"
expect "the in-process demo's capture against a daemon" "$replay" --socket "$tmp/b.sock" "$demo_capture"
# After request 12 (five inits, the two segments of 6000 entries, dump,
# shadow print, update, move and the delete of 1000), region 1 of slot 0
# holds 4998 entries and region 2 the two moved.
"$replay" --socket "$tmp/b.sock" --until 12 "$demo_capture" >"$tmp/out" 2>&1 || bad "--until 12: $(cat "$tmp/out")"
grep -qxF "12 requests sent, 11 replies equal, 0 replies different, 0 requests never answered in the recording" \
  "$tmp/out" || bad "--until 12 says $(cat "$tmp/out")"
"$(dirname "$emud")/acl-tcam-emuctl" --socket "$tmp/b.sock" show >"$tmp/show" 2>&1
grep -q "instance 0 region   1: 4998 entries" "$tmp/show" || bad "after --until 12 the daemon shows $(cat "$tmp/show")"
grep -q "instance 0 region   2: 2 entries" "$tmp/show" || bad "after --until 12 the daemon shows $(cat "$tmp/show")"
stop

if command -v tshark >/dev/null; then
  HOME=$tmp tshark -n -X "lua_script:$lua" -r "$tmp/demo.pcapng" -T fields -E separator=/t -e frame.number \
    -e _ws.col.Source -e _ws.col.Destination 2>/dev/null | sed -n '1,2p' >"$tmp/cols"
  [ "$(cat "$tmp/cols")" = "$(printf '1\tclient %s\tnode 0x102 sap 906\n2\tnode 0x102 sap 906\tclient %s' "$client" "$client")" ] ||
    bad "the dissector's columns of the daemon's capture: $(cat "$tmp/cols")"
fi

[ "$fail" -eq 0 ] && echo "replay: the daemon demo's capture and the demo's replay equal, in process and against a daemon"
exit "$fail"
