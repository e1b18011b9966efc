#!/usr/bin/env bash
# tools/demo.sh's command line, without building anything: --help lists its
# own options, ACL_TCAM_JOBS and the demo's (the same as the demo's own
# --help); every bad argument is refused (exit 2, named on standard error)
# before a build, a package install or a daemon starts and before a capture
# is overwritten.  The tools it would run are stand-ins here that leave a
# mark when called; the build folder is a stand-in too.
# Usage: demo_args_test.sh DEMO_SH ACL_TCAM_DEMO
set -uo pipefail
demo_sh=$1
real_demo=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# Stand-ins for what demo.sh builds, installs and runs with.
mkdir -p "$tmp/bin" "$tmp/build/daemon"
for tool in cmake apt-get apt dpkg dpkg-query sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$tmp" >"$tmp/bin/$tool"
done
for prog in acl_tcam_demo acl_tcam_demo_daemon daemon/acl-tcam-emud; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\n' "$prog" "$tmp" >"$tmp/build/$prog"
done
chmod +x "$tmp/bin/"* "$tmp/build/acl_tcam_demo" "$tmp/build/acl_tcam_demo_daemon" "$tmp/build/daemon/acl-tcam-emud"
echo old >"$tmp/build/acl_tcam_demo_daemon.pcapng"
run() { (cd "$tmp" && PATH="$tmp/bin:$PATH" bash "$demo_sh" "$@" >"$tmp/out" 2>"$tmp/err"); }

# arguments | first line of standard error after "tools/demo.sh: "
# (@B: the stand-in build folder)
table=$(cat <<'ROWS'
--bogus|unrecognised option '--bogus'
--daemon --bogus|unrecognised option '--bogus'
extra|unexpected argument 'extra'
--entries|option '--entries' needs a value
--entries 2|--entries: 2 is not from 3 to 10000000
--entries=abc|--entries: 'abc' is not a number
--entries 10000001|--entries: 10000001 is not from 3 to 10000000
--daemon --entries 4194305|--entries: 4194305 is not from 3 to 4194304
--daemon --build-dir @B --entries 4194305|--entries: 4194305 is not from 3 to 4194304
--daemon --build-dir @B --capture x.pcap|--capture: against the daemon, the daemon writes the capture (acl_tcam_demo_daemon.pcapng)
--build-dir @B --log /nonexistent/x.log|--log: no folder /nonexistent for /nonexistent/x.log
--capture=/nonexistent/x.pcap --daemon|--capture: no folder /nonexistent for /nonexistent/x.pcap
--build-dir|option '--build-dir' needs a value
--build-dir /nonexistent|--build-dir: no folder /nonexistent
--daemon --build-dir @B extra|unexpected argument 'extra'
ROWS
)
rows=0
while IFS='|' read -r args want; do
  rm -f "$tmp/called"
  # shellcheck disable=SC2086
  run ${args//@B/$tmp/build}
  rc=$?
  [ "$rc" -eq 2 ] || bad "$args: exits $rc, not 2"
  [ "$(sed -n 1p "$tmp/err")" = "tools/demo.sh: $want" ] || bad "$args: says '$(sed -n 1p "$tmp/err")', not '$want'"
  [ ! -e "$tmp/called" ] || bad "$args: ran $(cat "$tmp/called")"
  [ ! -s "$tmp/out" ] || bad "$args: writes to standard output"
  rows=$((rows + 1))
done <<<"$table"
rm -f "$tmp/called"
(export ACL_TCAM_JOBS=lots; run)
[ $? -eq 2 ] && [ "$(sed -n 1p "$tmp/err")" = "tools/demo.sh: ACL_TCAM_JOBS='lots' is not a number of jobs" ] ||
  bad "ACL_TCAM_JOBS=lots: $(cat "$tmp/err")"
[ ! -e "$tmp/called" ] || bad "ACL_TCAM_JOBS=lots: ran $(cat "$tmp/called")"
[ "$(cat "$tmp/build/acl_tcam_demo_daemon.pcapng")" = old ] || bad "a refused run overwrote the daemon's capture"

# --help: its own options, ACL_TCAM_JOBS, and the demo's options as the demo
# names them.
run --help
[ $? -eq 0 ] || bad "--help exits non-zero"
[ ! -e "$tmp/called" ] || bad "--help ran $(cat "$tmp/called")"
for word in --daemon --build-dir ACL_TCAM_JOBS; do
  grep -q -- "^  $word" "$tmp/out" || bad "--help does not list $word"
done
opts() { grep -oE -- '(^|[^a-z-])(--[a-z][a-z0-9-]*)' | sed -E 's/^[^-]//' | sort -u; }
awk '/^Options of the demo/ { on = 1; next } /^[^ ]/ { on = 0 } on && /^  -/' "$tmp/out" | opts >"$tmp/sh_opts"
echo --help >>"$tmp/sh_opts"
sort -u -o "$tmp/sh_opts" "$tmp/sh_opts"
"$real_demo" --help | awk '/^[A-Z][a-z ]*:$/ { on = ($0 == "Options:") } on && /^  -/' | opts >"$tmp/demo_opts"
diff -u --label "demo options in demo.sh --help" --label "options in acl_tcam_demo --help" \
  "$tmp/sh_opts" "$tmp/demo_opts" || bad "demo.sh --help and the demo name different options"

# Good arguments reach the demo (the stand-in build folder: nothing built).
rm -f "$tmp/called"
run --entries 7 --build-dir "$tmp/build" --log "$tmp/run.log"
[ $? -eq 0 ] || bad "a good run fails: $(cat "$tmp/err")"
[ "$(cat "$tmp/called")" = "acl_tcam_demo --log $tmp/build/acl_tcam_demo.log --entries 7 --log $tmp/run.log" ] ||
  bad "the demo was run as '$(cat "$tmp/called")'"
[ "$fail" -eq 0 ] && echo "tools/demo.sh: --help and $((rows + 1)) refusals as the table says, nothing built"
exit "$fail"
