#!/usr/bin/env bash
# Installs what the builds, the test builds and the instruction-count gate
# need (Debian packages; tshark only for the dissector's tests,
# libcli11-dev for msgdump's command line), or only the packages named as arguments
# (tools/demo.sh names the build tools).  Does nothing for packages that are
# already there.
set -euo pipefail
pkgs=("$@")
[ ${#pkgs[@]} -gt 0 ] || pkgs=(cmake g++ make pkgconf googletest libbenchmark-dev g++-powerpc-linux-gnu qemu-user binutils libpcap-dev valgrind libcli11-dev tshark)
need=()
for pkg in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
