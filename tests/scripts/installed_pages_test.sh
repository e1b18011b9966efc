#!/usr/bin/env bash
# What a user finds installed: every program in bin/ has its manual page,
# the chassis file has acl-tcam-chassis(5), and every page names, of this
# project's programs and pages, only those that are installed (a program
# built but not installed, such as acl_tcam_demo_daemon, is named nowhere).
# Installs the build's programs and pages into a staging prefix.
# Usage: installed_pages_test.sh BUILD_DIR
set -uo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

for component in tools daemon; do
  cmake --install "$build" --prefix "$tmp/stage" --component "$component" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; exit 1; }
done
man_dir=$tmp/stage/share/man
pages=$(cd "$man_dir" && find . -type f -name '*.[0-9]' | sed -E 's|.*/||; s/\.[0-9]$//' | sort)
programs=$(ls "$tmp/stage/bin" | sort)
[ -n "$programs" ] || bad "nothing installed in bin/"
for p in $programs; do
  grep -qx -- "$p" <<<"$pages" || bad "bin/$p has no manual page"
done
if [ -x "$tmp/stage/bin/acl-tcam-emud" ]; then
  grep -qx acl-tcam-chassis <<<"$pages" || bad "no manual page for the chassis file"
  [ -f "$man_dir/man8/acl-tcam-emud.8" ] || bad "acl-tcam-emud(8) is not in man8"
  [ -f "$man_dir/man5/acl-tcam-chassis.5" ] || bad "acl-tcam-chassis(5) is not in man5"
fi
# The names of this project's programs and pages in each page's text.
for f in $(find "$man_dir" -type f -name '*.[0-9]'); do
  for name in $(sed 's/\\-/-/g' "$f" | grep -oE '(^|[^a-zA-Z0-9_])(acl[-_]tcam[-_][a-z][a-z_-]*[a-z]|msgdump)' |
                sed -E 's/^[^a-z]//' | sort -u); do
    grep -qx -- "$name" <<<"$programs" || grep -qx -- "$name" <<<"$pages" ||
      bad "$(basename "$f") names $name, which is not installed"
  done
done
[ "$fail" -eq 0 ] && echo "installed: $(echo $programs), each with its page; the pages name only what is installed"
exit "$fail"
