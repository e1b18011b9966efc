#!/usr/bin/env bash
# tools/deps.sh against a stand-in package manager (dpkg-query, apt-get and
# sudo on PATH, in a temporary folder): it waits while the package lists are
# locked, gives up after the bounded wait, fails at once on any other error,
# passes the dpkg lock timeout to the install, and does nothing when every
# package is there.
set -uo pipefail
deps=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
cat >"$tmp/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
[ "${INSTALLED:-no}" = yes ] && printf 'install ok installed'
exit 0
STUB
# apt-get: "update" fails with $UPDATE_ERROR for the first $LOCKED_CALLS calls
# (all of them when LOCKED_CALLS is "always"); every call is logged.
cat >"$tmp/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$CALLS"
if [[ " $* " == *" update "* ]]; then
  n=$(grep -c ' *update' "$CALLS")
  if [ "$LOCKED_CALLS" = always ] || [ "$n" -le "$LOCKED_CALLS" ]; then
    echo "$UPDATE_ERROR" >&2
    exit 100
  fi
fi
exit 0
STUB
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin/"*
fail=0
lock_error="E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"

# run NAME EXPECTED_RC LOCKED_CALLS UPDATE_ERROR INSTALLED: runs deps.sh with
# one package to install; leaves the calls in $tmp/NAME.calls.
run() {
  local name=$1 expected=$2
  : >"$tmp/$name.calls"
  PATH="$tmp/bin:$PATH" CALLS="$tmp/$name.calls" LOCKED_CALLS=$3 UPDATE_ERROR=$4 INSTALLED=$5 \
    ACL_TCAM_LOCK_WAIT=2 ACL_TCAM_LOCK_POLL=0.1 bash "$deps" some-package >"$tmp/$name.out" 2>&1
  local rc=$?
  if [ "$rc" -ne "$expected" ]; then
    echo "FAIL $name: exit $rc, expected $expected"; cat "$tmp/$name.out"; fail=1
  fi
}
calls() { grep -c "$2" "$tmp/$1.calls"; }

run waits 0 3 "$lock_error" no
[ "$(calls waits 'update')" -eq 4 ] || { echo "FAIL waits: $(calls waits update) updates, expected 4"; fail=1; }
grep -qx -- '-o DPkg::Lock::Timeout=2 install -y -qq some-package' "$tmp/waits.calls" ||
  { echo "FAIL waits: install without the lock timeout:"; cat "$tmp/waits.calls"; fail=1; }
grep -q 'waiting (at most 2 s)' "$tmp/waits.out" || { echo "FAIL waits: no word of the wait"; fail=1; }

run gives_up 1 always "$lock_error" no
grep -q 'stayed locked' "$tmp/gives_up.out" || { echo "FAIL gives_up: no word of the lock"; fail=1; }
[ "$(calls gives_up install)" -eq 0 ] || { echo "FAIL gives_up: installed anyway"; fail=1; }

run other_error 1 always "E: The repository is not signed." no
[ "$(calls other_error update)" -eq 1 ] || { echo "FAIL other_error: retried an error that is no lock"; fail=1; }
grep -q 'not signed' "$tmp/other_error.out" || { echo "FAIL other_error: the error was not shown"; fail=1; }

run installed 0 0 "" yes
[ ! -s "$tmp/installed.calls" ] || { echo "FAIL installed: called apt-get for a package that is there"; fail=1; }

[ "$fail" -eq 0 ] && echo "deps.sh: waits for the locks, bounded; fails at once otherwise"
exit "$fail"
