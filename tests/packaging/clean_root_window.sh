#!/usr/bin/env bash
# The package on a clean Debian 12: a debootstrap minbase root, the .deb installed there with
# apt-get and no Recommends, nothing else installed by hand. Every library comes through the
# declared dependencies (ldd finds all), and the window there, on this machine's Xvfb through
# its bound-in X socket, is the build tree's window pixel for pixel.
# Needs root and debootstrap. usage: clean_root_window.sh DEB BUILD_DIR [ROOT]
# ROOT, when given, is kept (an existing one is reused as debootstrap left it).
set -euo pipefail
deb=$(realpath "$1")
build=$(realpath "$2")
keep=${3:-}

fail() {
  echo "clean_root_window.sh: FAIL: $*" >&2
  exit 1
}
# shellcheck source=tests/e2e/session.sh
source "$(dirname "$0")/../e2e/session.sh"
require_tools debootstrap Xvfb xdotool import compare
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mount)"

work=$(mktemp -d)
root=${keep:-$work/root}
mounted=()
pids=()
cleanup() {
  local mount
  end_processes "${pids[@]}"
  for mount in "${mounted[@]}"; do
    umount "$mount" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -x "$root/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase bookworm "$root" >"$work/debootstrap.log" 2>&1 ||
    fail "debootstrap: $(tail -n 5 "$work/debootstrap.log")"
fi
mount -t proc proc "$root/proc"
mounted+=("$root/proc")
cp "$deb" "$root/tmp/tamsel.deb"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  /tmp/tamsel.deb >"$work/apt.log" 2>&1 || fail "apt-get install: $(tail -n 5 "$work/apt.log")"
echo "ok: installed in a minbase root without Recommends"
for elf in /usr/bin/tamsel /usr/bin/tamsel-report /usr/bin/tamsel-verinfo \
  /usr/libexec/tamsel/tamsel-clipboard-helper /usr/lib/*/tamsel/libtamsel-disk.so; do
  missing=$(chroot "$root" sh -c "ldd $elf" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$elf there lacks: $missing"
done
echo "ok: ldd finds every library there"

# One Xvfb for both windows, its socket bound into the root.
xvfb=""
start_xvfb "$work" 640x480x24
pids+=("$xvfb")
export DISPLAY=$xvfb_display
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mounted=("$root/tmp/.X11-unix" "${mounted[@]}")
rm -rf "$root/tmp/demo"
cp -r "$build/demo/win98" "$root/tmp/demo"

# shoot NAME COMMAND...: the window the command opens, in $work/NAME.png; then it is closed.
shoot() {
  local name=$1 win pid
  shift
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 TZ=UTC "$@" >"$work/$name.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  win=$(find_window '^Tamsel 0\.3$') || fail "$name: no window: $(cat "$work/$name.log")"
  sleep 0.5
  import -window "$win" "$work/$name.png" || fail "$name: no screenshot"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  window_absent '^Tamsel 0\.3$' || fail "$name: the window stayed"
}
shoot here "$build/src/ui/tamsel" "$root/tmp/demo/WINDOWS"
shoot there chroot "$root" env DISPLAY="$DISPLAY" HOME=/tmp /usr/bin/tamsel /tmp/demo/WINDOWS
difference=$(compare -metric AE "$work/here.png" "$work/there.png" null: 2>&1) || true
if [ "$difference" != 0 ]; then
  cp "$work/here.png" "$work/there.png" "$build/" 2>/dev/null || true
  fail "the window there differs from the build tree's in $difference pixels (both in $build)"
fi
echo "ok: the window in the clean root is the build tree's, pixel for pixel"
