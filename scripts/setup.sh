#!/usr/bin/env bash
# Installs the Debian packages the build needs that this machine does not have yet.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          liblapack-dev libblas-dev qt6-base-dev libgl-dev fonts-dejavu-core clang-format locales
          clang libclang-rt-14-dev lld
          util-linux # setpriv: under root, the tests of what permissions refuse run as nobody
          ngspice) # a peer simulator the device models' comparison tests run against
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
