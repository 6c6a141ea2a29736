#!/usr/bin/env bash
# The main job. Until screen capture exists: build, then write a short synthetic animation
# with what the library has, and print its path.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target movlark-dev >/dev/null
out="${1:-${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/movlark-demo}"
exec build/release/tools/movlark-dev demo --out "$out"
