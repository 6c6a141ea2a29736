#!/usr/bin/env bash
# Sustained capture of a 1280x720 region at 60 fps on Xvfb with continuous motion, side by side
# with ffmpeg's x11grab on the same display. Usage: bench/capture.sh [SECONDS] (default 10).
# Needs xvfb and ffmpeg (scripts/install-deps.sh). Builds the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"

cmake --preset release >/dev/null
cmake --build --preset release -j4 --target capture movlark-dev >/dev/null
dev=build/release/tools/movlark-dev
bench=build/release/bench/capture

work="$(mktemp -d)"
xvfb=""
window=""
cleanup() {
    [ -n "$window" ] && kill "$window" 2>/dev/null && wait "$window" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

# Continuous motion: a bar that moves every 1/120 s across a 1280x720 window at the origin.
"$dev" test-window --color 40,40,40 --geometry 0,0,1280,720 --override-redirect --animate 120 >"$work/window" &
window=$!
for _ in $(seq 200); do [ -s "$work/window" ] && break; sleep 0.05; done

server_cpu() { awk '{print $14 + $15}' "/proc/$xvfb/stat"; }
ticks_per_second=$(getconf CLK_TCK)

echo "== movlark ($seconds s, 1280x720 at 60 fps, display $DISPLAY)"
XVFB_PID=$xvfb MOVLARK_BENCH_SECONDS=$seconds "$bench" --benchmark_counters_tabular=true

echo
echo "== ffmpeg -f x11grab -framerate 60 -video_size 1280x720 -i $DISPLAY -f null -"
before=$(server_cpu)
TIMEFORMAT='%U %S'
{ time ffmpeg -hide_banner -nostats -f x11grab -framerate 60 -video_size 1280x720 -i "$DISPLAY" \
    -t "$seconds" -f null - 2>"$work/ffmpeg.log"; } 2>"$work/time"
after=$(server_cpu)
frames=$(grep -o 'frame= *[0-9]*' "$work/ffmpeg.log" | tail -n1 | tr -dc '0-9')
read -r user sys <"$work/time"
awk -v f="$frames" -v s="$seconds" -v u="$user" -v y="$sys" -v b="$before" -v a="$after" -v t="$ticks_per_second" \
    'BEGIN { printf "frames %d of %d expected, cpu_ms_per_frame %.3f, xvfb_cpu_ms_per_frame %.3f\n",
             f, 60 * s, 1000 * (u + y) / f, 1000 * (a - b) / t / f }'
