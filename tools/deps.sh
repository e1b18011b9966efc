#!/usr/bin/env bash
# Installs what the build and the three test builds need (Debian packages);
# with the argument "fuzz", also clang and its libFuzzer runtime.
# Does nothing for packages that are already there.
set -euo pipefail
need=()
pkgs=(cmake g++ make pkgconf googletest libbenchmark-dev g++-powerpc-linux-gnu qemu-user binutils)
[ "${1:-}" != fuzz ] || pkgs+=(clang libclang-rt-14-dev)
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
