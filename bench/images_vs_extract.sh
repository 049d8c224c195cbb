#!/usr/bin/env bash
# tamsel-report reading installations straight out of disk images, beside the path a user has
# without root: 7zz extracting the candidate files and kernel32.dll then tamsel-report on them,
# mcopy for raw FAT, and the floor (pread of the same bytes at known offsets). Images: a 2 GiB
# sparse FAT32 disk with the Windows 98 demo tree plus ~400 small files in WINDOWS\SYSTEM, as
# raw, dynamic VHD, qcow2, VMDK and VDI, and a 128 MiB NTFS disk with the NT 4.0 demo tree.
# Prints times, bytes read and peak RSS; asserts nothing.
# Goals: in one process at most 2 ms and 1 MiB read per image; one image in its own process at
# most 2x the 7zz path; 100 images in one run at least 5x faster than the 7zz path run 100
# times; peak RSS at most 32 MiB.
# usage: bench/images_vs_extract.sh [BUILD_DIR]   (default: build/bench-images, an -O2 build)
set -euo pipefail

echo "not written yet" >&2
exit 1
