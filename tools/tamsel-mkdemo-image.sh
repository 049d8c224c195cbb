#!/usr/bin/env bash
# tamsel-mkdemo-image.sh DEMO_DIR OUTPUT: the Windows 98 demo installation on a FAT32 partition
# behind an MBR, as a dynamic VHD (sparse: a few MiB of a 64 MiB disk). No mount, no root.
# mcopy stores local wall-clock times, so TZ is UTC: the FAT words are the demo's UTC stamps.
set -euo pipefail
demo="$1"
out="$2"
export MTOOLS_SKIP_CHECK=1 TZ=UTC0
raw="$(mktemp "${out}.XXXXXX")"
trap 'rm -f "$raw"' EXIT
truncate -s 64M "$raw"
printf 'label: dos\nlabel-id: 0x19980511\nstart=2048, type=c, bootable\n' | sfdisk -q "$raw"
# 512-byte clusters: enough clusters for FAT32 on a small disk. Sizes count KiB.
mkfs.fat -F 32 -s 1 -h 2048 --offset=2048 -n DEMO98 -i 19980511 "$raw" $(((64 * 2048 - 2048) / 2)) \
  >/dev/null 2>&1
mcopy -s -m -i "$raw@@1048576" "$demo/win98/WINDOWS" ::/
rm -f "$out"
qemu-img convert -f raw -O vpc "$raw" "$out"
