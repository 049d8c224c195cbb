#!/usr/bin/env bash
# Sets up, builds and opens the window. With no Windows installation found (WINDIR, or a Wine
# prefix), it opens on the bundled demo installation of Windows 95.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
# Only what the window needs: the program (with its image module), its clipboard helper, the
# demo installations and the demo disk image.
cmake --build --preset release --target tamsel tamsel-clipboard-helper tamsel_demo \
  tamsel_demo_image

# As the program looks: WINDIR, else WINEPREFIX, else ~/.wine (none without a HOME).
wine_prefix=${WINEPREFIX:-${HOME:+$HOME/.wine}}
if [ -z "${WINDIR:-}" ] && { [ -z "$wine_prefix" ] || [ ! -d "$wine_prefix/drive_c/windows" ]; }; then
  export WINDIR="$PWD/build/release/demo/win95/WINDOWS"
  echo "No Windows installation found: showing the demo installation in $WINDIR"
fi
exec build/release/src/ui/tamsel "$@"
