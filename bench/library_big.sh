#!/usr/bin/env bash
# A big recording library, as a person would meet it: the release movlark-app on a private Xvfb
# (1280x800, -noreset) with openbox, its library holding COUNT entries (default 10000) written
# straight into the stored form (bench/library_seed.py) and pointing at four shared 320x180 GIFs.
#
#   bash bench/library_big.sh [COUNT]
#
# Reports, from the application's trace (MOVLARK_TRACE_FILE, CLOCK_MONOTONIC times) and /proc:
#   home_window_shown_s   start of `movlark-app --show-home` to the home window shown with the
#                         first cells of its library in view
#   rss_after_10s_mib     resident memory 10 s after the start (VmRSS), and the peak so far (VmHWM)
#   thumbnail_jobs        thumbnails made (or read from the PNG cache) for the library, and the
#                         cells in view
#   handover_open_s       a second start with a GIF (handed to the running program) to its viewer
#                         window shown, asked while the home window is up
#   entries_kept          entries stored after the program has quit, against COUNT
# Environment: MOVLARK_BENCH_BUILD (default build/release) and MOVLARK_BENCH_NO_BUILD=1 to use
# the build as it is.
set -euo pipefail

count=${1:-10000}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MOVLARK_BENCH_BUILD:-$root/build/release}
if [ -z "${MOVLARK_BENCH_NO_BUILD:-}" ]; then
    (cd "$root" && cmake --preset release >/dev/null && cmake --build "$build" -j 3 --target movlark-app >/dev/null)
fi
app=$build/bin/movlark-app
for tool in Xvfb openbox ffmpeg python3; do
    command -v "$tool" >/dev/null || { echo "library_big: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/movlark-library-big.XXXXXX)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${MOVLARK_BENCH_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$work/gifs"
chmod 700 "$XDG_RUNTIME_DIR"
export MOVLARK_TRACE_FILE=$work/trace.jsonl QT_QPA_PLATFORM=xcb MOVLARK_REDUCE_MOTION=1
unset DBUS_SESSION_BUS_ADDRESS

# Four shared recordings (1 s at 10 fps, each in other colours) and one to hand over.
for i in 0 1 2 3 4; do
    ffmpeg -loglevel error -f lavfi -i "testsrc=size=320x180:rate=10" -t 1 -vf "hue=h=$((i * 70))" \
        "$work/gifs/shared-$i.gif"
done
mv "$work/gifs/shared-4.gif" "$work/gifs/handed.gif"
python3 "$root/bench/library_seed.py" "$XDG_CONFIG_HOME/movlark/com.movlark.Movlark.json" "$count" \
    "$work"/gifs/shared-[0-3].gif

# The display and its window manager.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

monotonic() { python3 -c 'import time; print(f"{time.monotonic():.4f}")'; }

# Waits (up to $2 s) until the python expression $1 over the trace's records `r` is true, and
# prints its value.
await_trace() {
    python3 - "$MOVLARK_TRACE_FILE" "$1" "${2:-60}" <<'EOF'
import json, sys, time
path, expression, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
deadline = time.monotonic() + limit
while True:
    try:
        with open(path) as f:
            r = [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        r = []
    value = eval(expression)
    if value or time.monotonic() > deadline:
        print(value if value else "none")
        break
    time.sleep(0.02)
EOF
}

started=$(monotonic)
"$app" --show-home >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

# The window shown, and its library laid out with cells in view (the later of the two).
shown=$(await_trace "max([x['t'] for x in r if x['event'] == 'window' and x['objectName'] == 'homeWindow' and x['visible']][:1] + [x['t'] for x in r if x['event'] == 'library' and any(c['rect'] for c in x['cells'])][:1]) if any(x['event'] == 'library' and any(c['rect'] for c in x['cells']) for x in r) else None")
home_shown=$(python3 -c "print(f'{$shown - $started:.2f}')")

# The hand-over while the home window is up: a second start passes the file on and exits.
sleep 2
asked=$(monotonic)
"$app" "$work/gifs/handed.gif" >>"$work/app.log" 2>&1 || true
opened=$(await_trace "next((x['t'] for x in r if x['event'] == 'viewer' and x['state'] == 'opened' and x['path'].endswith('handed.gif')), None)" 30)
handover=$(python3 -c "print(f'{$opened - $asked:.2f}')")

now=$(monotonic)
sleep "$(python3 -c "print(max(0.0, 10 - ($now - $started)))")"
rss=$(awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$app_pid/status")
peak=$(awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$app_pid/status")
jobs=$(grep -c '"event":"libraryThumbnail"' "$MOVLARK_TRACE_FILE" || true)
in_view=$(await_trace "sum(1 for c in [x for x in r if x['event'] == 'library'][-1]['cells'] if c['rect'])" 5)

kill -TERM "$app_pid"
wait "$app_pid" || true
kept=$(python3 - "$XDG_CONFIG_HOME/movlark/com.movlark.Movlark.json" <<'EOF'
import base64, json, sys
suite = json.load(open(sys.argv[1]))
print(len(json.loads(base64.b64decode(suite["recentGIFHistory"]["base64"]))))
EOF
)

first=$(await_trace "r[0]['t'] if r else None" 1)
echo "entries:              $count"
echo "first_trace_record_s: $(python3 -c "print(f'{$first - $started:.2f}')")"
echo "home_window_shown_s:  $home_shown"
echo "rss_after_10s_mib:    $rss (peak $peak)"
echo "thumbnail_jobs:       $jobs (cells in view: $in_view)"
echo "handover_open_s:      $handover"
echo "entries_kept:         $kept / $count"
