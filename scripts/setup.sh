#!/usr/bin/env bash
# Installs what building and testing Tamsel needs on Debian 12, and nothing when it is all there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev libxkbcommon-dev libxcb1-dev
  libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth xdotool xclip imagemagick openbox x11-apps x11-utils fonts-dejavu-extra
  python3 python3-pefile icoutils libimage-exiftool-perl hyperfine
  clang-format  # scripts/format.sh, the format check of scripts/test.sh
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
