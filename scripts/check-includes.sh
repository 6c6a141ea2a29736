#!/usr/bin/env bash
# Every file compiles on its own, as a distribution builds it (no unity batches, no precompiled
# headers): the syntax pass of scripts/check-includes.py over a build configured without batches.
#
#   scripts/check-includes.sh          the files changed since the commit in scripts/includes-checked
#                                      (what CI runs: the whole tree costs half an hour of CPU)
#   scripts/check-includes.sh --all    every file; when all pass, records HEAD in scripts/includes-checked
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/includes
mkdir -p build
cmake -S . -B "$build" -G Ninja -DCMAKE_UNITY_BUILD=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DMOVLARK_BUILD_BENCH=ON -DMOVLARK_JOURNEY_TESTS=OFF >"$build.log" 2>&1 || { cat "$build.log" >&2; exit 1; }

if [ "${1:-}" = "--all" ]; then
    python3 scripts/check-includes.py "$build"
    git rev-parse HEAD >scripts/includes-checked
    echo "check-includes: every file passed; HEAD recorded in scripts/includes-checked" >&2
    exit 0
fi

since="$(cat scripts/includes-checked 2>/dev/null || true)"
if [ -z "$since" ] || ! git cat-file -e "$since^{commit}" 2>/dev/null; then
    echo "check-includes: no recorded commit to compare with; checking every file" >&2
    exec python3 scripts/check-includes.py "$build"
fi
exec python3 scripts/check-includes.py "$build" --since "$since"
