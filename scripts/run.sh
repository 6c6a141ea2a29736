#!/usr/bin/env bash
# The main job. Until screen capture exists: build, then write a short synthetic animation
# with what the library has, and print its path.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target movlark-dev >/dev/null
out="${1:-${TMPDIR:-/tmp}/movlark-demo-$(id -u)}"
exec build/release/tools/movlark-dev demo --out "$out"
