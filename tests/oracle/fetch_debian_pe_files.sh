#!/usr/bin/env bash
# Fetches Debian packages that ship real Windows PE files and unpacks them under DEST/root:
#   libwine                    several hundred PE32+ DLLs and EXEs (x86_64-windows)
#   libz-mingw-w64             zlib1.dll, PE32 (i686) and PE32+ (x86_64)
#   libgpg-error-mingw-w64-dev libgpg-error-0.dll, PE32 and PE32+
#   python3-distlib            launcher EXEs whose version resource is not ID 1
# The .deb files are a cache: a package already in DEST is not downloaded again.
# Exit 77 when apt cannot reach the archive (a test should then be skipped), 1 on other errors.
# usage: fetch_debian_pe_files.sh DEST
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DEST" >&2
  exit 2
fi
dest=$1
packages=(libwine python3-distlib libz-mingw-w64 libgpg-error-mingw-w64-dev)

mkdir -p "$dest/root"
dest=$(cd "$dest" && pwd)
# The oracle test and the benchmark may share one cache; one of them fetches at a time.
exec 9>"$dest/.lock"
flock 9

missing=()
for p in "${packages[@]}"; do
  if ! compgen -G "$dest/${p}_*.deb" >/dev/null; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  echo "fetching ${missing[*]}" >&2
  # apt-get download writes into the current directory; the _apt user may not be able to
  # write there, which only costs a warning.
  if ! (cd "$dest" && apt-get download "${missing[@]}") >"$log" 2>&1; then
    cat "$log" >&2
    # What a failed run leaves behind may be cut short: it is no cache entry.
    for p in "${missing[@]}"; do
      rm -f "$dest/${p}"_*.deb
    done
    if grep -Eq 'Could not resolve|Temporary failure resolving|Could not connect|Connection failed|Connection timed out|Unable to connect|Network is unreachable|No route to host' "$log"; then
      echo "the package archive cannot be reached" >&2
      exit 77
    fi
    if grep -q 'Unable to locate package' "$log"; then
      echo "apt knows none of these packages: run apt-get update" >&2
    fi
    exit 1
  fi
fi

for deb in "$dest"/*.deb; do
  stamp="$dest/root/.unpacked-$(basename "$deb")"
  if [ ! -e "$stamp" ]; then
    dpkg-deb -x "$deb" "$dest/root"
    touch "$stamp"
  fi
done
