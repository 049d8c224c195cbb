#!/usr/bin/env bash
# Sets up, builds and runs every test: the format check, unit tests (also under ASan and UBSan,
# leaks detected), fuzz corpus replays, the companion tools' end-to-end checks, the real-window
# scripts under Xvfb and the cross-checks on Debian's PE files; and the program alone, built
# as a package builds it.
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
# Fuzzing first, so the test summary is the last thing printed.
scripts/fuzz.sh 30
ctest --preset ci
