#!/usr/bin/env bash
# Installs what the builds, the test builds and the instruction-count gate
# need (Debian packages; tshark only for the dissector's tests,
# libcli11-dev for the command lines of the tools and the demo,
# libtomlplusplus-dev for the daemon's chassis file, pybind11-dev,
# python3-pybind11, python3-dev and python3-pytest for the Python package
# and its tests, clang-16 for the clang build of the tests, strace for the
# daemon test that holds the daemon just after its bind), or only the
# packages named as arguments
# (tools/demo.sh names the build tools).  Does nothing for packages that are
# already there.  When another install holds the package manager's locks, it
# waits for them, at most ACL_TCAM_LOCK_WAIT seconds (default 300) each,
# looking again every ACL_TCAM_LOCK_POLL seconds (default 5).
set -euo pipefail
pkgs=("$@")
[ ${#pkgs[@]} -gt 0 ] || pkgs=(cmake g++ make pkgconf googletest libbenchmark-dev g++-powerpc-linux-gnu qemu-user binutils libpcap-dev valgrind libcli11-dev libtomlplusplus-dev tshark clang-16 python3-dev pybind11-dev python3-pybind11 python3-pytest strace)
need=()
for pkg in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
[ ${#need[@]} -gt 0 ] || exit 0

wait_max=${ACL_TCAM_LOCK_WAIT:-300}
poll=${ACL_TCAM_LOCK_POLL:-5}
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "installing: ${need[*]}"

# apt-get update takes the package lists' lock and gives up at once when
# another process holds it: try again every poll seconds, for at most
# wait_max seconds, as long as the lock is what it failed on.
start=$SECONDS
while :; do
  if out=$($SUDO apt-get update -qq 2>&1); then
    break
  fi
  locked=no
  grep -qiE 'could not get lock|unable to lock' <<<"$out" && locked=yes
  if [ "$locked" = no ] || [ $((SECONDS - start)) -ge "$wait_max" ]; then
    printf '%s\n' "$out" >&2
    [ "$locked" = no ] || echo "deps.sh: the package lists stayed locked for $((SECONDS - start)) s" >&2
    exit 1
  fi
  [ -n "${announced:-}" ] || echo "deps.sh: another package manager holds the lists' lock; waiting (at most ${wait_max} s)"
  announced=yes
  sleep "$poll"
done
# apt-get install waits for the dpkg lock itself, bounded by the same time.
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout="$wait_max" install -y -qq "${need[@]}"
