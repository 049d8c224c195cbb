#!/usr/bin/env bash
# Formats the C++ sources with the committed .clang-format; with --check, changes nothing and
# fails naming each file that differs.
# usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -d '' files < <(find src tools tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
if [ "${1:-}" = --check ]; then
  clang-format --dry-run -Werror "${files[@]}"
  echo "format: ${#files[@]} files as .clang-format has them"
else
  clang-format -i "${files[@]}"
fi
