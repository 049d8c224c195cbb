#!/usr/bin/env bash
# Writes the disk-image seeds (run by hand; its output is committed): tiny FAT12 disks holding a
# Windows directory, bare and behind an MBR, as raw, dynamic VHD and VDI, and a tiny NTFS.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/disk_image"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC0
mkdir -p "$out" "$work/tree/WINDOWS/SYSTEM"
printf 'MZ tiny kernel' >"$work/tree/WINDOWS/SYSTEM/KERNEL32.DLL"
printf 'MZ tiny sockets' >"$work/tree/WINDOWS/SYSTEM/WINSOCK.DLL"
touch -d '1998-05-11 20:01:00 UTC' "$work"/tree/WINDOWS/SYSTEM/*

mkfs.fat -C -F 12 -n TAMSEL -i 1234ABCD "$work/floppy.img" 64 >/dev/null
mcopy -s -m -i "$work/floppy.img" "$work/tree/WINDOWS" ::/
cp "$work/floppy.img" "$out/fat12_superfloppy"

truncate -s 128K "$work/mbr.img"
printf 'label: dos\nstart=1, size=200, type=1\n' | sfdisk -q "$work/mbr.img"
mkfs.fat -F 12 -h 1 --offset=1 -n TAMSEL -i 1234ABCD "$work/mbr.img" 100 >/dev/null 2>&1
mcopy -s -m -i "$work/mbr.img@@512" "$work/tree/WINDOWS" ::/
cp "$work/mbr.img" "$out/mbr_fat12"
# qemu-img writes 1-2 MiB blocks; seeds want small files, so these use 4 KiB blocks and keep
# only the blocks that are not all zeros.
python3 - "$work/mbr.img" "$out/mbr_fat12" <<'PY'
import struct, sys
raw = open(sys.argv[1], 'rb').read()
block = 4096
blocks = [raw[i:i + block] for i in range(0, len(raw), block)]
used = [i for i, b in enumerate(blocks) if b.strip(b'\0')]

def checksum(record, at):
    return (~sum(record[:at] + record[at + 4:])) & 0xFFFFFFFF

# Dynamic VHD: footer copy, dynamic header, block table, then each block's bitmap and data.
footer = bytearray(512)
footer[0:8] = b'conectix'
struct.pack_into('>IIQ', footer, 8, 2, 0x00010000, 512)
struct.pack_into('>QQ', footer, 40, len(raw), len(raw))
struct.pack_into('>I', footer, 60, 3)
struct.pack_into('>I', footer, 64, checksum(bytes(footer), 64))
header = bytearray(1024)
header[0:8] = b'cxsparse'
struct.pack_into('>QQIII', header, 8, 0xFFFFFFFFFFFFFFFF, 1536, 0x00010000, len(blocks), block)
struct.pack_into('>I', header, 36, checksum(bytes(header), 36))
table_bytes = (len(blocks) * 4 + 511) // 512 * 512
table = bytearray(b'\xff' * table_bytes)
body = bytearray()
sector = (1536 + table_bytes) // 512
for i in used:
    struct.pack_into('>I', table, i * 4, sector)
    body += b'\xff' + bytes(511) + blocks[i]
    sector += (512 + block) // 512
open(sys.argv[2] + '.vhd', 'wb').write(bytes(footer) + header + table + body + bytes(footer))

# Dynamic VDI: banner, header at 0x40, block map, then the allocated blocks.
vdi = bytearray(0x200)
vdi[0:40] = b'<<< Oracle VM VirtualBox Disk Image >>>\n'
struct.pack_into('<IIII', vdi, 0x40, 0xBEDA107F, 0x00010001, 0x190, 1)
map_bytes = (len(blocks) * 4 + 511) // 512 * 512
struct.pack_into('<II', vdi, 0x154, 0x200, 0x200 + map_bytes)
struct.pack_into('<QIIII', vdi, 0x170, len(raw), block, 0, len(blocks), len(used))
block_map = bytearray(b'\xff' * map_bytes)
for n, i in enumerate(used):
    struct.pack_into('<I', block_map, i * 4, n)
open(sys.argv[2] + '.vdi', 'wb').write(bytes(vdi) + block_map + b''.join(blocks[i] for i in used))
PY
ls -l "$out"
