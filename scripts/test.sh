#!/usr/bin/env bash
# Configure, build (Debug, AddressSanitizer + UndefinedBehaviorSanitizer) and run every test.
# Extra arguments go to ctest (e.g. -L unit, -R Canvas).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev -j "$(nproc)" "$@"
