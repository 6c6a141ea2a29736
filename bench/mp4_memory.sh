#!/usr/bin/env bash
# MP4 from frames in memory against ffmpeg with the same settings from the same pixels, at
# 640x360 and 1280x720, 300 screen-like frames each (see bench/README.md, "MP4 from frames in
# memory"). Builds the release preset, makes the frames with bench/make_frames.sh (Pillow) and
# runs bench/mp4_memory.cpp on each size.
#
#   bash bench/mp4_memory.sh
#
# Environment: ROUNDS (5), CPUS (a taskset core list both sides are pinned to, e.g. 6,7),
# SIZES ("640x360 1280x720").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (Debian package: ffmpeg)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target mp4_memory -j3 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
for size in ${SIZES:-640x360 1280x720}; do
    bash "$here/bench/make_frames.sh" "$work/$size" "$size" 300 >/dev/null
    "${pin[@]}" "$here/build/release/bench/mp4_memory" "$work/$size" "${ROUNDS:-5}"
    rm -rf "${work:?}/$size"
done
