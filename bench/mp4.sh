#!/usr/bin/env bash
# MP4 encode and decode side by side with the ffmpeg command-line tool (see bench/README.md,
# "Movies"). Builds the release preset, runs bench/mp4.cpp and prints our time over ffmpeg's.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (Debian package: ffmpeg)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target mp4 -j4 >/dev/null
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
build/release/bench/mp4 --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name, arg = b["name"].split("/")[0], b["name"].split("/")[1]
    runs[(name, b.get("label", arg))] = b["real_time"]
def row(title, ours, theirs):
    for pattern in ("gradient", "noise"):
        a, b = runs.get((ours, pattern)), runs.get((theirs, pattern))
        if a and b:
            print(f"{title:<28} {pattern:<9} ours {a:9.0f} ms   ffmpeg {b:9.0f} ms   ratio {a / b:5.2f}")
row("encode 300 PNG frames", "BM_MovlarkEncodeFromPNG", "BM_FFmpegCLIEncodeFromPNG")
row("encode, frames in memory", "BM_MovlarkEncodeFromMemory", "BM_FFmpegCLIEncodeFromPNG")
row("encode from a frame store", "BM_MovlarkEncodeFromFrameStore", "BM_FFmpegCLIEncodeFromPNG")
row("decode 300 frames", "BM_MovlarkDecode", "BM_FFmpegCLIDecode")
PY
