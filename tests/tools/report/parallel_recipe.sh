#!/usr/bin/env bash
# The README's recipe for spreading a collection over many machines, run with GNU parallel on
# local "hosts" (-S with ':' is this machine, reached without ssh): its output must equal a
# single tamsel-report run's, byte for byte, since --keep-order puts the blocks back in order.
# Usage: parallel_recipe.sh TAMSEL_REPORT DEMO_DIR
set -euo pipefail
tool=$1
demo=$2
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for i in $(seq 1 25); do
  printf '%s\n' "$demo/win95/WINDOWS" "$demo/win98" "$demo/nt4/WINNT" "$scratch/missing-$i"
done >"$scratch/names"
tr '\n' '\0' <"$scratch/names" >"$scratch/names0"

# A job's exit status 1 means "some names held none", which is a result, not a failure.
report="$tool --json --quiet --files-from -; [ \$? -le 1 ]"
"$tool" --json --quiet --files-from - <"$scratch/names" >"$scratch/single" || [ $? -le 1 ]
[ "$(wc -l <"$scratch/single")" -eq 100 ]

parallel --will-cite --pipe -N 7 --keep-order -S 2/:,3/: "$report" \
  <"$scratch/names" >"$scratch/spread"
cmp "$scratch/single" "$scratch/spread"

# NUL-separated lists, for names holding newlines.
parallel --will-cite --pipe --recend '\0' -N 7 --keep-order -S 2/:,3/: \
  "$tool --json --quiet -0 --files-from -; [ \$? -le 1 ]" \
  <"$scratch/names0" >"$scratch/spread0"
cmp "$scratch/single" "$scratch/spread0"
echo "GNU parallel recipe: $(wc -l <"$scratch/spread") records, equal to a single run"
