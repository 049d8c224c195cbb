#!/usr/bin/env bash
# tamsel-report over a collection: COUNT small disk images (raw FAT16 behind an MBR, dynamic
# VHD and qcow2 in turn, all sparse, each holding the Windows 98 demo tree) and COUNT folders
# (the four demo installations in turn), run with -j 1, 2, 4, 8 and the CPU count, beside the
# path a user has without the image support: per image, `7zz e` of the candidate files, then
# tamsel-report on the extracted folder. Prints the best of three warm runs: wall time, time
# per input, speed-up over -j 1 as a share of the worker count, the time of N separate -j 1
# processes at once and -j N's share of that ceiling (their time over ours), and the peak RSS
# of any one process of the run (the parent's is below 4 MiB, so it is a worker's).
# Usage: bench/collection_batch.sh [BUILD_DIR] [COUNT]   (BUILD_DIR: an optimised build)
set -euo pipefail
build=${1:-build/release}
count=${2:-1000}
tool=$build/tools/tamsel-report
demo=$build/demo
for t in "$tool" sfdisk mkfs.fat mcopy qemu-img 7zz /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing: $t"; exit 1; }
done

scratch=$(mktemp -d)
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
mkdir -p "$scratch/images" "$scratch/folders"

# The three containers, from one 24 MiB disk: an MBR with one FAT16 partition at 1 MiB.
base=$scratch/base.img
truncate -s 24M "$base"
printf 'label: dos\nstart=2048, type=6\n' | sfdisk -q "$base"
mkfs.fat -F 16 --offset 2048 "$base" $(((24 * 1024 - 1024))) >/dev/null
MTOOLS_SKIP_CHECK=1 TZ=UTC mcopy -s -m -i "$base@@1M" "$demo/win98/WINDOWS" ::/
qemu-img convert -O vpc -o subformat=dynamic "$base" "$scratch/base.vhd"
qemu-img convert -O qcow2 "$base" "$scratch/base.qcow2"
kinds=(img vhd qcow2)
for i in $(seq 1 "$count"); do
  kind=${kinds[$((i % 3))]}
  src=$scratch/base.$kind
  [ "$kind" = img ] && src=$base
  # Named without a telling extension: tamsel-report goes by content.
  cp --sparse=always "$src" "$scratch/images/disk$i"
  echo "$scratch/images/disk$i"
done >"$scratch/images-names"
demos=(win95/WINDOWS win95-ws2/WINDOWS win98/WINDOWS nt4/WINNT)
for i in $(seq 1 "$count"); do
  d=${demos[$((i % 4))]}
  mkdir -p "$scratch/folders/pc$i"
  cp -r "$demo/$d" "$scratch/folders/pc$i/"
  echo "$scratch/folders/pc$i/${d#*/}"
done >"$scratch/folders-names"
echo "inputs: $count images ($(du -sh "$scratch/images" | cut -f1) on disk), $count folders"

# "seconds max_rss_kib" of the best of three runs of the command (GNU time's clock is too
# coarse for the wall time, so bash's own clock takes it).
best_of_three() {
  local best="" rss=0
  for _ in 1 2 3; do
    local start=$EPOCHREALTIME m
    m=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1)
    local s
    s=$(awk "BEGIN{print $EPOCHREALTIME - $start}")
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; fi
    if [ "$m" -gt "$rss" ]; then rss=$m; fi
  done
  echo "$best $rss"
}

# The machine's own ceiling for N workers: N separate one-worker runs, each on 1/N of the list
# at the same time. On a shared machine this is well below N; our scaling is judged beside it.
separate_runs() {
  local list=$1 n=$2
  split -n "l/$n" -d -a 3 "$list" "$scratch/part."
  for part in "$scratch"/part.*; do
    "$tool" --json --quiet -j 1 --files-from "$part" >/dev/null &
  done
  wait
  rm -f "$scratch"/part.*
}
export -f separate_runs

export scratch tool
cpus=$(nproc)
for set in images folders; do
  echo
  echo "== $count $set: tamsel-report --json --quiet -j N --files-from LIST, beside N separate"
  echo "   -j 1 runs at once on 1/N of the list each (the machine's ceiling; goal: 0.90 of it)"
  printf '%6s %9s %10s %9s %12s %10s %12s\n' "-j" "wall s" "ms/input" "scaling" "separate s" \
    "ceiling" "peak RSS"
  one=""
  for j in 1 2 4 8 "$cpus"; do
    read -r s rss < <(best_of_three "$tool" --json --quiet -j "$j" --files-from "$scratch/$set-names")
    [ -z "$one" ] && one=$s
    read -r sep _ < <(best_of_three bash -c "separate_runs $scratch/$set-names $j")
    printf '%6s %9.3f %10.3f %8.2fx %12.3f %9.2fx %8d KiB\n' "$j" "$s" \
      "$(awk "BEGIN{print $s*1000/$count}")" "$(awk "BEGIN{print ($one/$s)/$j}")" "$sep" \
      "$(awk "BEGIN{print $sep/$s}")" "$rss"
  done
done

# The 7zz path, on a hundred of the images (each is its own pair of processes).
sample=$((count < 100 ? count : 100))
echo
echo "== $sample images: per image, 7zz e of the candidate files, then tamsel-report"
seven_path() {
  while read -r image; do
    out=$(mktemp -d "$scratch/x.XXXXXX")
    7zz e -y -ssc- -bso0 -bse0 -bsp0 -o"$out/WINDOWS/SYSTEM" "$image" -r \
      'kernel32.dll' 'ws2_32.dll' 'winsock.dll' 'rasapi32.dll' >/dev/null || true
    "$tool" --json --quiet -j 1 "$out/WINDOWS" >/dev/null || true
    rm -rf "$out"
  done < <(head -n "$sample" "$scratch/images-names")
}
export -f seven_path
export scratch tool sample
read -r s rss < <(best_of_three bash -c seven_path)
seven_ms=$(awk "BEGIN{print $s*1000/$sample}")
head -n "$sample" "$scratch/images-names" >"$scratch/sample-names"
read -r s1 _ < <(best_of_three "$tool" --json --quiet -j 1 --files-from "$scratch/sample-names")
ours_ms=$(awk "BEGIN{print $s1*1000/$sample}")
printf '7zz path: %.3f ms/image, tamsel-report -j 1: %.3f ms/image, %.1fx faster\n' \
  "$seven_ms" "$ours_ms" "$(awk "BEGIN{print $seven_ms/$ours_ms}")"

# What the image reader costs a worker: its messages per image (each answered one a round trip),
# counted over the same hundred images.
if command -v strace >/dev/null; then
  strace -f -qq -c -e trace=sendmsg,read -o "$scratch/calls" \
    "$tool" --json --quiet -j 1 --files-from "$scratch/sample-names" >/dev/null
  awk -v n="$sample" '$NF == "sendmsg" {s = $4} $NF == "read" {r = $4}
    END {printf "image reader: %.1f messages sent and %.1f reads per image, all processes\n",
      s / n, r / n}' "$scratch/calls"
fi
