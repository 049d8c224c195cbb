#!/usr/bin/env bash
# Installations inside disk images, side by side with what a user without root does today:
#   ours   tamsel-report IMAGE, in one process per image and 100 images in one run, plus
#          bench_disk_images (every image in one process: time, bytes read, a pread floor);
#   7zz    7zz x of the candidate files and kernel32.dll, then tamsel-report on them;
#   mcopy  mcopy -i of the same files out of the raw FAT image, then tamsel-report.
# Images: a 2 GiB FAT32 disk (MBR) with the Windows 98 demo plus 400 small files in
# WINDOWS\SYSTEM, as raw, dynamic VHD, qcow2, VMDK and VDI; a 128 MiB NTFS disk with NT 4.0.
# Prints medians; asserts nothing. Goals: at most 2 ms and 1 MiB read per image in one process;
# one image in its own process at most 2x the 7zz path; 100 images in one run at least 5x
# faster than the 7zz path 100 times; peak RSS at most 32 MiB.
# usage: bench/disk_images.sh [BUILD_DIR] [RUNS]   (default: build/release; 15)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/release}
runs=${2:-15}
for tool in 7zz mcopy mkfs.fat sfdisk qemu-img mkntfs; do
  command -v "$tool" >/dev/null || PATH=/usr/sbin:/sbin:$PATH command -v "$tool" >/dev/null ||
    { echo "missing: $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
export PATH=/usr/sbin:/sbin:$PATH MTOOLS_SKIP_CHECK=1 TZ=UTC0 LC_ALL=C
report="$build/tools/tamsel-report"
demo="$build/demo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== images in $work"
tree="$work/tree"
cp -r "$demo/win98" "$tree"
for i in $(seq 1 400); do printf 'MZ small file %d' "$i" >"$tree/WINDOWS/SYSTEM/F$i.DLL"; done
touch -d '1998-05-11 20:01:00 UTC' "$tree"/WINDOWS/SYSTEM/F*.DLL
raw="$work/fat32.img"
truncate -s 2G "$raw"
printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q "$raw"
mkfs.fat -F 32 -h 2048 --offset=2048 -n BENCH "$raw" $(((2 * 1024 * 2048 - 2048) / 2)) >/dev/null 2>&1
mcopy -s -m -i "$raw@@1048576" "$tree/WINDOWS" ::/
qemu-img convert -f raw -O vpc "$raw" "$work/fat32.vhd"
qemu-img convert -f raw -O qcow2 "$raw" "$work/fat32.qcow2"
qemu-img convert -f raw -O vmdk "$raw" "$work/fat32.vmdk"
qemu-img convert -f raw -O vdi "$raw" "$work/fat32.vdi"
part="$work/ntfs.part"
truncate -s 127M "$part"
mkntfs -F -Q -q -s 512 -c 4096 -p 2048 "$part" >/dev/null 2>&1
args=()
while IFS= read -r -d '' f; do args+=("/${f#"$demo/nt4/"}" "$f"); done < <(find "$demo/nt4" -type f -print0)
"$build/tests/tamsel-ntfs-put" "$part" "${args[@]}"
ntfs="$work/ntfs.img"
truncate -s 128M "$ntfs"
printf 'label: dos\nstart=2048, type=7\n' | sfdisk -q "$ntfs"
dd if="$part" of="$ntfs" bs=1M seek=1 conv=notrunc,sparse status=none
images=("$raw" "$work/fat32.vhd" "$work/fat32.qcow2" "$work/fat32.vmdk" "$work/fat32.vdi" "$ntfs")

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# ms of one run of "$@", median of $runs
time_ms() {
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
  done | median | awk '{ printf "%.2f", $1 / 1000 }'
}
rss_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

seven_path() {  # 7zz x of the candidates, then the report on the extracted tree
  rm -rf "$work/x"
  7zz x -y -o"$work/x" "$1" 'WINDOWS/SYSTEM/KERNEL32.DLL' 'WINDOWS/SYSTEM/WS2_32.DLL' \
    'WINDOWS/SYSTEM/WINSOCK.DLL' 'WINDOWS/SYSTEM/RASAPI32.DLL' 'WINDOWS/RASAPI32.DLL' \
    'WINNT/system32/kernel32.dll' 'WINNT/system32/ws2_32.dll' 'WINNT/system32/RASAPI32.DLL' \
    -r- >/dev/null
  "$report" "$work/x"/WIN* >/dev/null
}
mcopy_path() {
  rm -rf "$work/m"; mkdir -p "$work/m/WINDOWS/SYSTEM"
  mcopy -n -i "$raw@@1048576" ::/WINDOWS/SYSTEM/KERNEL32.DLL ::/WINDOWS/SYSTEM/WS2_32.DLL \
    ::/WINDOWS/SYSTEM/WINSOCK.DLL ::/WINDOWS/SYSTEM/RASAPI32.DLL "$work/m/WINDOWS/SYSTEM/"
  "$report" "$work/m/WINDOWS" >/dev/null
}

echo "== in one process (the first image also pays for loading the image module)"
"$build/bench/bench_disk_images" "$demo/win98.vhd" "${images[@]}"

echo "== one image in its own process: median ms of $runs runs; peak RSS"
printf '%-14s %10s %10s %12s %10s\n' image tamsel 7zz-path ratio rss-KiB
for image in "${images[@]}"; do
  ours=$(time_ms "$report" "$image")
  seven=$(time_ms seven_path "$image")
  printf '%-14s %10s %10s %11.2fx %10s\n' "$(basename "$image")" "$ours" "$seven" \
    "$(echo "$ours $seven" | awk '{ print $1 / $2 }')" "$(rss_kib "$report" "$image")"
done
printf '%-14s %10s %10s\n' "fat32.img" "mcopy:" "$(time_ms mcopy_path)"
printf '%-14s %10s\n' "7zz e alone" "$(time_ms 7zz e -y -o"$work/e" "$raw" 'WINDOWS/SYSTEM/KERNEL32.DLL' -r-)"

echo "== 100 dynamic VHDs: one tamsel-report run against the 7zz path 100 times"
copies=()
for i in $(seq 1 100); do cp --sparse=always "$work/fat32.vhd" "$work/c$i.vhd"; copies+=("$work/c$i.vhd"); done
t0=$(date +%s%N); "$report" "${copies[@]}" >/dev/null; t1=$(date +%s%N)
ours=$(((t1 - t0) / 1000000))
t0=$(date +%s%N); for c in "${copies[@]}"; do seven_path "$c"; done; t1=$(date +%s%N)
seven=$(((t1 - t0) / 1000000))
echo "tamsel-report, 100 images: ${ours} ms; 7zz path x100: ${seven} ms; $(echo "$seven $ours" | awk '{ printf "%.1f", $1 / $2 }')x"
echo "peak RSS of that run: $(rss_kib "$report" "${copies[@]}") KiB"
