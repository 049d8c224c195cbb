#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests, fuzz corpus replays, the companion tools'
# end-to-end checks, the real-window script under Xvfb and the cross-checks on Debian's PE files.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset ci
cmake --build --preset ci
# Fuzzing first, so the test summary is the last thing printed.
scripts/fuzz.sh 30
ctest --preset ci
