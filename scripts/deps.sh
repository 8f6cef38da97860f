#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and this machine lacks.
# Quick when everything is present: it only asks dpkg.
set -euo pipefail
pkgs=(g++ clang libclang-rt-14-dev clang-format-14 ccache cmake ninja-build pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev libicu-dev libtsan2
      qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev libvulkan-dev
      fonts-dejavu-core qt6-image-formats-plugins python3
      libhivex-dev
      desktop-file-utils appstream man-db file dpkg-dev fakeroot shared-mime-info)
# libhivex-dev: binary registry hives. desktop-file-utils, appstream, man-db: the install
# check (desktop-file-validate, appstreamcli validate, man -l); dpkg-dev, fakeroot: cpack -G DEB.
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
