#!/usr/bin/env bash
# Sets up, builds and runs every test: the format check, unit tests (also under ASan and UBSan,
# leaks detected), fuzz corpus replays, the companion tools' end-to-end checks, the real-window
# scripts under Xvfb and the cross-checks on Debian's PE files; the program alone, built as a
# package builds it; and the .deb through lintian, a real installation and its removal.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/format.sh --check
# The preset turns looking for GoogleTest or Qt Test into an error; that its two settings go
# unused is the proof that neither is looked for, so CMake need not warn about them.
cmake --preset package --no-warn-unused-cli
cmake --build --preset package
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
cmake --preset ci
cmake --build --preset ci
# Every test carries one of the labels the presets select by.
unlabelled=$(ctest --preset ci -N -LE '^(unit|fuzz|e2e|oracle)$' | grep -E '^ *Test +#' || true)
if [ -n "$unlabelled" ]; then
  echo "tests without a unit, fuzz, e2e or oracle label:" >&2
  echo "$unlabelled" >&2
  exit 1
fi
# The .deb as Debian builds, checks, installs and removes packages.
scripts/package-check.sh
# Fuzzing first, so the test summary is the last thing printed.
scripts/fuzz.sh 30
ctest --preset ci
