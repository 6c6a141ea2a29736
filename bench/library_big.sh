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
#   thumbnails_made       PNGs in the thumbnail cache 10 s after the start (one per thumbnail
#                         made), and the cells in view
#   handover_open_s       a second start with a GIF (handed to the running program) to its viewer
#                         window shown, asked while the home window is up
#   entries_kept          entries stored after the program has quit, against COUNT
#   preferences_writes    renames onto the preferences file (one per write) before the home window
#                         showed, and in the whole run (strace)
# Environment: MOVLARK_BENCH_BUILD (default build/release), MOVLARK_BENCH_NO_BUILD=1 to use the
# build as it is, MOVLARK_BENCH_KEEP=1 to keep the scratch folder (trace, log, store),
# MOVLARK_BENCH_LONG_PATHS=1 to keep the shared GIFs in a folder whose path is about 650 bytes
# long (10000 entries then make a preferences file of about 15 MB).
set -euo pipefail

count=${1:-10000}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MOVLARK_BENCH_BUILD:-$root/build/release}
if [ -z "${MOVLARK_BENCH_NO_BUILD:-}" ]; then
    (cd "$root" && cmake --preset release >/dev/null && cmake --build "$build" -j 3 --target movlark-app >/dev/null)
fi
app=$build/bin/movlark-app
for tool in Xvfb openbox ffmpeg python3 strace; do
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
shared=$work/gifs
if [ -n "${MOVLARK_BENCH_LONG_PATHS:-}" ]; then
    shared=$work/gifs/$(printf 'a%.0s' $(seq 200))/$(printf 'b%.0s' $(seq 200))/$(printf 'c%.0s' $(seq 200))
    mkdir -p "$shared"
    mv "$work"/gifs/shared-[0-3].gif "$shared/"
fi
python3 "$root/bench/library_seed.py" "$XDG_CONFIG_HOME/movlark/com.movlark.Movlark.json" "$count" \
    "$shared"/shared-[0-3].gif
preferences_bytes=$(stat -c %s "$XDG_CONFIG_HOME/movlark/com.movlark.Movlark.json")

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

# Waits (up to $2 s) for a moment in the trace and prints its CLOCK_MONOTONIC time, or "none":
#   shown      the home window visible and its library traced with cells in view (the later)
#   opened     the viewer of handed.gif opened
#   in_view    (not a time) the cells in view in the last library record
await_trace() {
    python3 - "$MOVLARK_TRACE_FILE" "$1" "$2" <<'EOF'
import json, sys, time
path, query, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])

def first(records, test):
    return next((r["t"] for r in records if test(r)), None)

def answer(records):
    if query == "shown":
        window = first(records, lambda r: r["event"] == "window" and r["objectName"] == "homeWindow" and r["visible"])
        cells = first(records, lambda r: r["event"] == "library" and any(c["rect"] for c in r["cells"]))
        return max(window, cells) if window and cells else None
    if query == "opened":
        return first(records, lambda r: r["event"] == "viewer" and r["state"] == "opened"
                     and r["path"].endswith("handed.gif"))
    if query == "in_view":
        libraries = [r for r in records if r["event"] == "library"]
        return sum(1 for c in libraries[-1]["cells"] if c["rect"]) if libraries else None

deadline = time.monotonic() + limit
while True:
    try:
        with open(path) as f:
            value = answer([json.loads(line) for line in f if line.strip()])
    except FileNotFoundError:
        value = None
    if value is not None or time.monotonic() > deadline:
        print("none" if value is None else value)
        break
    time.sleep(0.02)
EOF
}

# Seconds from $1 to $2, or "none".
since() { python3 -c "import sys; print('none' if sys.argv[2] == 'none' else f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$1" "$2"; }

# strace stamps its lines with the wall clock, the trace with CLOCK_MONOTONIC: both are read
# at the start so that a write can be placed before or after the window showed.
clocks=$(python3 -c 'import time; print(f"{time.time():.6f} {time.monotonic():.6f}")')
started=${clocks#* }
strace -f -b execve -qq -ttt --seccomp-bpf -e trace=rename,renameat,renameat2 -o "$work/renames" "$app" --show-home >"$work/app.log" 2>&1 &
strace_pid=$!
pids+=($strace_pid)
for _ in $(seq 100); do
    app_pid=$(pgrep -P "$strace_pid" -x movlark-app || true)
    [ -n "$app_pid" ] && break
    sleep 0.05
done
pids+=($app_pid)

# Memory 10 s after the start, whatever the rest is waiting for then.
(sleep 10; grep -E '^Vm(RSS|HWM)' "/proc/$app_pid/status" >"$work/memory") &
pids+=($!)

# The window shown, and its library laid out with cells in view (the later of the two).
shown=$(await_trace shown 120)
home_shown=$(since "$started" "$shown")

# The hand-over while the home window is up: a second start passes the file on and exits.
sleep 2
asked=$(monotonic)
"$app" "$work/gifs/handed.gif" >>"$work/app.log" 2>&1 || true
opened=$(await_trace opened 60)
handover=$(since "$asked" "$opened")

while [ ! -s "$work/memory" ]; do sleep 0.2; done
rss=$(awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "$work/memory")
peak=$(awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "$work/memory")
made=$(find "$XDG_CACHE_HOME/movlark/thumbnails" -name '*.png' 2>/dev/null | wc -l)
in_view=$(await_trace in_view 5)

kill -TERM "$app_pid"
for _ in $(seq 300); do [ -e "/proc/$app_pid" ] || break; sleep 0.1; done
# strace has let go of whatever the program started (-b execve), and ends with the program.
kill "$strace_pid" 2>/dev/null || true
wait "$strace_pid" || true

# Renames onto the preferences file: before the window showed, and in all.
writes=$(python3 - "$work/renames" "$XDG_CONFIG_HOME/movlark/com.movlark.Movlark.json" $clocks "$shown" <<'EOF'
import re, sys
path, target, wall, mono, shown = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
times = []
for line in open(path):
    m = re.match(r"\d+\s+([\d.]+) rename\w*\(.*\"([^\"]*)\"(?:, \w+)?\) = 0", line)
    if m and m.group(2) == target:
        times.append(float(m.group(1)) - wall + mono)
before = "none" if shown == "none" else sum(1 for t in times if t <= float(shown))
print(f"{before} before shown, {len(times)} in all")
EOF
)
kept=$(python3 - "$XDG_CONFIG_HOME/movlark/com.movlark.Movlark.json" <<'EOF'
import base64, json, sys
suite = json.load(open(sys.argv[1]))
print(len(json.loads(base64.b64decode(suite["recentGIFHistory"]["base64"]))))
EOF
)

echo "entries:              $count ($preferences_bytes bytes of preferences)"
echo "home_window_shown_s:  $home_shown"
echo "rss_after_10s_mib:    $rss (peak $peak)"
echo "thumbnails_made:      $made (cells in view: $in_view)"
echo "handover_open_s:      $handover"
echo "entries_kept:         $kept / $count"
echo "preferences_writes:   $writes"
