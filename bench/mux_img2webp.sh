#!/bin/bash
# The WebP muxer against libwebp's own img2webp on the same 300 frames (640x360, 30 fps; lossy
# quality 75 and lossless). Both use the system's libwebp, so the difference is our overhead.
# img2webp reads the frames as binary PPM files, whose decoding is a copy, so its time is all
# encoding. Each side runs three times, alternating, and the best wall time counts (the machine
# is shared).
#
#   cmake --preset release && cmake --build --preset release
#   bash bench/mux_img2webp.sh [build/release]
#
# MALLOC_TRIM_THRESHOLD_/MALLOC_MMAP_THRESHOLD_ in the environment apply to both sides (glibc's
# default trimming makes both pay page faults for libwebp's per-frame buffers).
set -euo pipefail
build=${1:-build/release}
dev="$build/tools/movlark-dev"
bench="$build/bench/mux"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wall() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
best() { printf '%s\n' "$@" | sort -g | head -1; }

for pattern in gradient noise; do
    # The frames as PNG files: a lossless APNG of them, taken apart by apngdis (which writes
    # beside its input).
    mkdir -p "$work/$pattern"
    "$dev" mux --format apng --pattern "$pattern" --size 640x360 --frames 300 --fps 30 --loop 0 \
        --out "$work/$pattern/all.png" >/dev/null
    apngdis "$work/$pattern/all.png" f >/dev/null
    rm "$work/$pattern/all.png"
    /usr/bin/python3 -c '
import sys
from PIL import Image
for name in sys.argv[1:]:
    Image.open(name).convert("RGB").save(name[:-4] + ".ppm")
' "$work/$pattern"/f*.png
    frames=("$work/$pattern"/f*.ppm)
    [ "${#frames[@]}" -eq 300 ] || { echo "expected 300 frames, got ${#frames[@]}" >&2; exit 1; }

    for mode in lossy lossless; do
        filter="BM_WebP/$pattern/300/"
        [ "$mode" = lossless ] && filter="BM_WebPLossless/$pattern/300/"
        refs=() ours=()
        for i in 1 2 3; do
            refs+=("$(wall img2webp -loop 0 -"$mode" -q 75 -d 33 "${frames[@]}" -o "$work/ref.webp")")
            # real_time of the case, in milliseconds
            ours+=("$("$bench" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
                awk -F, 'NR>1 && $1 ~ /BM_/ {print $3 / 1000}')")
        done
        ref=$(best "${refs[@]}")
        our=$(best "${ours[@]}")
        printf '%-8s %-8s img2webp %5.2f s (%5.1f fps) | ours %5.2f s (%5.1f fps) | ours/img2webp %4.2f\n' \
            "$pattern" "$mode" "$ref" "$(echo "300 / $ref" | bc -l)" "$our" "$(echo "300 / $our" | bc -l)" \
            "$(echo "$our / $ref" | bc -l)"
    done
done
