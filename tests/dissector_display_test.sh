#!/usr/bin/env bash
# What the dissector shows besides the fields msgdump lists: for every record
# of every capture, malformed and cut as msgdump counts them (msgdump --csv:
# a cut message is cut, never malformed); the source and destination columns
# (the sender, the node and SAP); "[refused]" in the info column of a refused
# send; the interface index as the caller passed it.  tshark runs with a home
# of its own.  Exit 77 (skipped) only when tshark is not installed.
# Usage: dissector_display_test.sh MSGDUMP DISSECTOR DEMO_CAPTURE CAPTURE...
set -uo pipefail
msgdump=$1 lua=$2 demo=$3
shift 3
if ! command -v tshark >/dev/null; then
  echo "tshark is not installed (Debian: tshark): the dissector is not tested"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
fail=0
bad() { echo "FAIL: $*"; fail=1; }
shark() { tshark -n -X "lua_script:$lua" "$@" 2>"$work/stderr"; }

for capture in "$demo" "$@"; do
  name=$(basename "$capture")
  # Record, malformed (1/0), cut (1/0), as msgdump and as the dissector say.
  "$msgdump" --csv "$capture" | awk -F, 'NR > 1 { print $1 "\t" $11 "\t" $12 }' >"$work/msgdump"
  shark -r "$capture" -T fields -E separator=/t -e frame.number -e acl_tcam.malformed -e frame.cap_len \
    -e frame.len | awk -F'\t' -v OFS='\t' '{ print $1, ($2 != "" ? 1 : 0), ($3 < $4 ? 1 : 0) }' >"$work/dissected"
  if ! diff -u "$work/msgdump" "$work/dissected" >"$work/diff"; then
    bad "$name: malformed and cut: msgdump (-) and the dissector (+) disagree:"
    head -20 "$work/diff"
  fi
  echo "$name: $(wc -l <"$work/msgdump") records, $(awk -F'\t' '$2 == 1' "$work/msgdump" | wc -l) malformed," \
    "$(awk -F'\t' '$3 == 1' "$work/msgdump" | wc -l) cut, as msgdump counts them"
done

# The demo's run: its columns.
shark -r "$demo" -T fields -E separator=/t -e frame.number -e _ws.col.Source -e _ws.col.Destination \
  -e _ws.col.Info >"$work/cols"
line() { awk -F'\t' -v n="$1" '$1 == n' "$work/cols"; }
[ "$(line 1)" = "$(printf '1\tcaller\tnode 0x102 sap 906\trequest initialise TCAM, node 0x102 sap 906')" ] ||
  bad "frame 1: $(line 1)"
[ "$(line 2)" = "$(printf '2\tnode 0x102 sap 906\tcaller\treply to initialise TCAM, node 0x102 sap 906, status 0x0')" ] ||
  bad "frame 2: $(line 2)"
# The shadow print's reply is cut (419,016 bytes, the capture keeps 256 KiB).
[ "$(line 17)" = "$(printf '17\tnode 0x102 sap 906\tcaller\treply to print shadow TCAM, node 0x102 sap 906, status 0x0 [cut]')" ] ||
  bad "frame 17: $(line 17)"
# The send to kestrin that the service refused.
[ "$(line 40)" = "$(printf '40\tcaller\tnode 0x202 sap 906\trequest program entries, node 0x202 sap 906, 1 entries [refused]')" ] ||
  bad "frame 40: $(line 40)"
# fc0 (0x01000000) travels as 0x00000001.
ifx=$(shark -r "$demo" -Y "frame.number == 11" -V | grep -m1 'if_index:')
[ "$(echo "$ifx" | sed 's/^ *//')" = "if_index: 0x01000000 (on the wire 0x00000001)" ] || bad "frame 11 shows $ifx"
[ "$(shark -r "$demo" -Y 'acl_tcam.hdr.if_index == 0x01000000' -T fields -e frame.number | wc -l)" -gt 0 ] ||
  bad "no frame filters as acl_tcam.hdr.if_index == 0x01000000"

[ "$fail" -eq 0 ] && echo "the dissector's columns, marks and interface indexes: as msgdump says"
exit "$fail"
