#!/usr/bin/env bash
# The main job: records 3 seconds of the screen into an animated GIF (or the format OUT's
# extension names: .gif, .webp, .png for APNG, .mp4) and prints its path, and nothing else, on
# standard output. Ctrl-C stops the recording early and still writes it.
# Without a usable display it first starts a private Xvfb with a moving test window, so the
# recording has something to show.
#   bash scripts/run.sh [OUT.gif|OUT.webp|OUT.png|OUT.mp4] [SECONDS]
# It also builds the application itself, build/release/bin/movlark-app, for a person to start.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target movlark-dev movlark-app >/dev/null
tool=build/release/tools/movlark-dev
out="${1:-${TMPDIR:-/tmp}/movlark-recording-$(date +%Y%m%d-%H%M%S).gif}"
seconds="${2:-3}"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    command -v Xvfb >/dev/null || { echo "Xvfb is missing: bash scripts/install-deps.sh" >&2; exit 1; }
    displayfile=$(mktemp)
    # Helpers never write to our standard output: only the recording's path goes there.
    Xvfb -noreset -displayfd 1 -screen 0 1280x720x24 -nolisten tcp >"$displayfile" 2>/dev/null </dev/null &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
    export DISPLAY=":$(head -n1 "$displayfile")"
    rm -f "$displayfile"
    "$tool" test-window --color 230,60,60 --geometry 100,100,400,300 --animate 2 --title "Movlark demo" \
        >/dev/null </dev/null &
    pids+=($!)
    sleep 0.5
fi

"$tool" record-screen --seconds "$seconds" --fps 10 --out "$out"
