#!/bin/bash
# Lossy WebP of 300 generated 1280x720 frames (frame_memory's full-motion frames, made as they are
# read, none held) against libwebp's own img2webp on the same pixels as PPM files, quality 75,
# 30 fps. Rounds alternate; each prints both wall times, then the medians and their ratio. Our
# side also reports its peak resident size.
#
#   cmake --preset release -DMOVLARK_BUILD_BENCH=ON && cmake --build build/release --target frame_memory
#   bash bench/webp_stream.sh [build/release] [ROUNDS]
set -euo pipefail
build=${1:-build/release}
rounds=${2:-3}
bench="$build/bench/frame_memory"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --write-ppm "$work/frames"
frames=("$work/frames"/f*.ppm)
[ "${#frames[@]}" -eq 300 ] || { echo "expected 300 frames, got ${#frames[@]}" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
refs=() ours=()
for ((i = 1; i <= rounds; i++)); do
    start=$(date +%s.%N)
    img2webp -loop 0 -lossy -q 75 -d 33 "${frames[@]}" -o "$work/ref.webp" >/dev/null 2>&1
    end=$(date +%s.%N)
    ref=$(echo "$end - $start" | bc -l)
    # real_time of the case in milliseconds, and the counters
    line=$("$bench" --benchmark_filter='BM_Generated/WebP/300/' --benchmark_format=csv 2>/dev/null |
        grep '^"BM_Generated/WebP')
    our=$(echo "$line" | awk -F, '{print $3 / 1000}')
    refs+=("$ref") ours+=("$our")
    printf 'round %d: img2webp %.2f s (%d bytes) | ours %.2f s | %s\n' "$i" "$ref" \
        "$(stat -c %s "$work/ref.webp")" "$our" "$line"
done
ref=$(median "${refs[@]}")
our=$(median "${ours[@]}")
printf 'median: img2webp %.2f s | ours %.2f s | ours/img2webp %.2f\n' "$ref" "$our" "$(echo "$our / $ref" | bc -l)"
