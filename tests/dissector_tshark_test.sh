#!/usr/bin/env bash
# The Wireshark dissector against msgdump, on the same captures: tshark with
# dissector/acl_tcam.lua reads every record without a Lua error or a
# dissection exception, and its direction, node, SAP, opcode, status and
# entry count of every record are msgdump's (msgdump --fields).  tshark runs
# with a home of its own, so that no profile or plugin of the user's takes
# part.  Exit 77 (skipped) only when tshark is not installed.
#
# DISSECTOR is the script, loaded with -X lua_script:, or a folder: then
# tshark runs with that folder as its plugin folder (WIRESHARK_PLUGIN_DIR;
# the only one besides the empty personal folder of its own home) and no -X,
# and must have loaded acl_tcam.lua from there.  tshark ignores
# WIRESHARK_PLUGIN_DIR when run by root, so root runs it as nobody.
# Usage: dissector_tshark_test.sh MSGDUMP DISSECTOR CAPTURE...
set -euo pipefail
msgdump=$1
lua=$2
shift 2
if ! command -v tshark >/dev/null; then
  echo "tshark is not installed (Debian: tshark): the dissector is not tested"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
unset WIRESHARK_PLUGIN_DIR
load=(-X "lua_script:$lua")
as=()
if [ -d "$lua" ]; then
  load=()
  export WIRESHARK_PLUGIN_DIR=$lua
  if [ "$(id -u)" = 0 ]; then
    as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
    chmod -R a+rX "$work" "$lua"
  fi
  "${as[@]}" tshark -G plugins >"$work/plugins" 2>"$work/stderr" || true
  # Its lines: name, version, type, file.
  if ! awk -F'\t' -v file="$lua/acl_tcam.lua" '$1 == "acl_tcam.lua" && $NF == file { found = 1 }
      END { exit !found }' "$work/plugins"; then
    echo "tshark did not load acl_tcam.lua from $lua; its plugins:"
    cat "$work/plugins" "$work/stderr"
    exit 1
  fi
  echo "tshark loads $lua/acl_tcam.lua from its plugin folder"
fi
fail=0
for capture in "$@"; do
  if [ ! -s "$capture" ]; then
    echo "$capture: no such capture"
    exit 1
  fi
  name=$(basename "$capture")
  "$msgdump" --fields "$capture" >"$work/msgdump"
  # A copy that tshark can read as whoever it runs as.
  cp "$capture" "$work/capture"
  chmod a+r "$work/capture"
  ok=1
  if ! "${as[@]}" tshark -n "${load[@]}" -r "$work/capture" -T fields -E separator=/t -E occurrence=a \
    -e frame.number -e acl_tcam.direction -e acl_tcam.node -e acl_tcam.sap -e acl_tcam.opcode \
    -e acl_tcam.status -e acl_tcam.entries -e _ws.malformed.expert -e _ws.expert.message \
    >"$work/tshark" 2>"$work/stderr"; then
    echo "$name: tshark failed"
    ok=0
  fi
  # Running as root, tshark warns so on standard error; nothing else may be there.
  if grep -v '^Running as user "root"' "$work/stderr" >"$work/errors"; then
    echo "$name: tshark says:"
    cat "$work/errors"
    ok=0
  fi
  # Fields 8 and 9: a dissection exception, and the expert messages (where a
  # Lua error shows; the dissector's own marks of malformed messages are
  # expected there too).
  awk -F'\t' -v name="$name" '
    $8 != "" { print name ": frame " $1 ": dissection exception"; bad = 1 }
    $9 ~ /Lua Error|Malformed Packet|Dissector bug/ { print name ": frame " $1 ": " $9; bad = 1 }
    END { exit bad }' "$work/tshark" || ok=0
  # tshark shows the direction as its number.
  awk -F'\t' -v OFS='\t' '{ $2 = $2 == "0" ? "request" : $2 == "1" ? "reply" : $2; NF = 7; print }' \
    "$work/tshark" >"$work/dissected"
  if ! diff -u "$work/msgdump" "$work/dissected" >"$work/diff"; then
    echo "$name: msgdump (-) and the dissector (+) disagree:"
    head -40 "$work/diff"
    ok=0
  fi
  if [ $ok = 1 ]; then
    echo "$name: $(wc -l <"$work/msgdump") records, $(awk -F'\t' '$7 != "" { n += $7 } END { print n + 0 }' \
      "$work/msgdump") entries: the dissector agrees with msgdump"
  else
    fail=1
  fi
done
exit $fail
