#!/usr/bin/env bash
# Builds the libFuzzer harnesses (the fuzz preset: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) on a copy of its seed
# corpus in a temporary folder, so the committed corpus never grows. Harnesses run side by side,
# as many at a time as there are processors; with 2 processors the six take about 3 × SECONDS.
# Exits non-zero when any harness finds a crash, a sanitizer report, a timeout or a memory
# overrun; the input that shows it is kept in build/fuzz/findings/<harness>/ and its path is
# printed. Logs (with the executions of each run) are in build/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

# --build-only builds the harnesses and stops (MOVLARK_BUILD_JOBS sets how many compile at once).
build_only=false
if [ "${1:-}" = "--build-only" ]; then build_only=true; shift; fi
seconds="${1:-60}"
case "$seconds" in '' | *[!0-9]*) echo "usage: $0 [--build-only] [SECONDS]" >&2; exit 2 ;; esac
slots="$(nproc)"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
echo "== fuzz: configure and build" >&2
cmake --preset fuzz "${launcher[@]}" >/dev/null
cmake --build --preset fuzz --target fuzz -j "${MOVLARK_BUILD_JOBS:-$slots}"
if "$build_only"; then exit 0; fi

build=build/fuzz
# The harnesses the build defines (tests/fuzz/CMakeLists.txt writes their names at configure time).
mapfile -t harnesses < <(grep -v '^$' "$build/fuzz-harnesses.txt")
if [ "${#harnesses[@]}" -eq 0 ]; then
    echo "fuzz: the build defines no harness ($build/fuzz-harnesses.txt is empty)" >&2
    exit 1
fi
for name in "${harnesses[@]}"; do
    if [ ! -d "tests/fuzz/corpus/$name" ]; then
        echo "fuzz: harness $name has no seed corpus in tests/fuzz/corpus/$name" >&2
        exit 1
    fi
done
work="$(mktemp -d "${TMPDIR:-/tmp}/movlark-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/logs"

run_one() {
    local name="$1"
    local corpus="$work/$name" findings="$build/findings/$name"
    mkdir -p "$corpus" "$findings"
    cp -R "tests/fuzz/corpus/$name/." "$corpus/"
    "$build/tests/fuzz/fuzz_$name" "$corpus" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$build/logs/$name.log" 2>&1 && rc=0 || rc=$?
    echo "$rc" >"$work/$name.rc"
}

echo "== fuzz: ${#harnesses[@]} harnesses, ${seconds} s each, $slots at a time" >&2
declare -A pids=()
status=0
finish() { # waits for one harness and reports it
    local name="$1" rc
    wait "${pids[$name]}" 2>/dev/null || true
    unset "pids[$name]"
    rc="$(cat "$work/$name.rc" 2>/dev/null || echo 1)"
    local runs
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$name.log" | tail -1 | awk '{print $2}')"
    if [ "$rc" -eq 0 ]; then
        echo "fuzz_$name: ${runs:-?} executions, nothing found" >&2
    else
        status=1
        echo "fuzz_$name: FOUND something (exit $rc) after ${runs:-?} executions; log $build/logs/$name.log" >&2
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$build/logs/$name.log" | head -3 >&2 || true
        grep -o "Test unit written to .*" "$build/logs/$name.log" | sed 's/^Test unit written to /  input: /' >&2 || true
    fi
}
for name in "${harnesses[@]}"; do
    while [ "${#pids[@]}" -ge "$slots" ]; do
        wait -n || true
        for running in "${!pids[@]}"; do
            if ! kill -0 "${pids[$running]}" 2>/dev/null; then finish "$running"; fi
        done
    done
    run_one "$name" &
    pids[$name]=$!
done
for running in "${!pids[@]}"; do finish "$running"; done
exit "$status"
