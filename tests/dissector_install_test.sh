#!/usr/bin/env bash
# The dissector where `cmake --install` puts it: installed (component
# dissector) into a staging root as a distribution's package is, with the
# prefix of the Wireshark on this machine, it must lie in the folder that
# this tshark loads Lua plugins from (tshark -G folders: "Global Lua
# Plugins", under the staging root), or in the folder the build was told
# (ACL_TCAM_WIRESHARK_LUA_DIR); and tshark, given only that staged folder as
# its plugin folder and no -X, must decode the captures as msgdump reads
# them (dissector_tshark_test.sh).  Exit 77 (skipped) only when tshark is not
# installed.
# Usage: dissector_install_test.sh CMAKE BUILD_DIR TOLD_DIR MSGDUMP CAPTURE...
set -euo pipefail
cmake=$1
build=$2
told=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v tshark >/dev/null; then
  echo "tshark is not installed (Debian: tshark): the installed dissector is not tested"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# This tshark's own folders, without a user's profile or plugin folder.
env -u WIRESHARK_PLUGIN_DIR HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  tshark -G folders >"$work/folders" 2>/dev/null
field() { awk -F':[ \t]*' -v k="$1" '$1 == k { print $2; exit }' "$work/folders"; }
global_lua=$(field "Global Lua Plugins")
program=$(field "Program")
if [ -z "$global_lua" ] || [ -z "$program" ]; then
  echo "tshark -G folders names no Lua plugin folder or program folder:"
  cat "$work/folders"
  exit 1
fi
# Wireshark's prefix: the folder above its programs' (/usr for /usr/bin).
prefix=$(dirname "$program")
case $told in
  "") want=$global_lua ;;
  /*) want=$told ;;
  *) want=$prefix/$told ;;
esac
stage=$work/stage
DESTDIR=$stage "$cmake" --install "$build" --component dissector --prefix "$prefix" >"$work/install"
if [ ! -f "$stage$want/acl_tcam.lua" ]; then
  echo "the install did not put acl_tcam.lua into $want (under $stage):"
  cat "$work/install"
  exit 1
fi
echo "installed into $want (tshark's Lua plugins: $global_lua)"
# The staged tree readable by whoever tshark runs as.
chmod -R a+rX "$work"
exec bash "$here/dissector_tshark_test.sh" "$1" "$stage$want" "${@:2}"
