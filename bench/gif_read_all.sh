#!/usr/bin/env bash
# A whole GIF read frame by frame, side by side with ffmpeg (see bench/README.md, "Reading a whole
# GIF"): `movlark-dev decode FILE --all` (opens the file, then every frame's full picture in order)
# against `ffmpeg -i FILE -f null -`, both whole processes, in interleaved rounds; prints the
# median wall and CPU times, page faults, and our wall and CPU times over ffmpeg's.
#
#   bash bench/gif_read_all.sh [FILE.gif]
#
# Without FILE, a 600-frame 1280x720 GIF of ffmpeg's testsrc (20 s at 30 fps) is made first;
# FILE `screen` makes a screen-like one instead (a grey desktop with a 240x120 testsrc2 window
# moving over it: ffmpeg's encoder writes small changed rectangles with transparency).
# Environment: ROUNDS (5), CPUS (a taskset core list both sides are pinned to, e.g. 6,7),
# BEFORE (another movlark-dev build to time in the same rounds, e.g. one from before a change),
# BUSY (that many busy loops run beside every round, on the CPUS when given, to time a loaded
# machine; they are stopped at the end).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (Debian package: ffmpeg)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target movlark-dev -j3 >/dev/null
dev="$here/build/release/tools/movlark-dev"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=${1:-}
if [ -z "$input" ]; then
    input="$work/testsrc-1280x720-600.gif"
    ffmpeg -v error -f lavfi -i testsrc=size=1280x720:rate=30 -t 20 "$input"
elif [ "$input" = screen ] && [ ! -e screen ]; then
    input="$work/screen-1280x720-600.gif"
    ffmpeg -v error -f lavfi -i color=c=0x808080:s=1280x720:r=30 -f lavfi -i testsrc2=s=240x120:r=30 \
        -filter_complex "[0][1]overlay=x='mod(t*60,1040)':y='300+100*sin(t)'" -t 20 "$input"
fi
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
exec /usr/bin/python3 - "$input" "${ROUNDS:-5}" "$dev" "${BEFORE:-}" "${BUSY:-0}" "${pin[@]}" <<'PY'
import os, resource, statistics, subprocess, sys, time

path, rounds, dev, before, busy, pin = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6:]
loops = [subprocess.Popen(pin + ['/bin/sh', '-c', 'while :; do :; done']) for _ in range(busy)]
sides = [('ours', [dev, 'decode', path, '--all'])]
if before:
    sides.append(('before', [before, 'decode', path, '--all']))
sides.append(('ffmpeg', ['ffmpeg', '-nostdin', '-v', 'error', '-i', path, '-f', 'null', '-']))
wall = {name: [] for name, _ in sides}
cpu = {name: [] for name, _ in sides}
faults = {name: [] for name, _ in sides}
try:
    for _ in range(rounds):
        for name, command in sides:
            used = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.monotonic()
            done = subprocess.run(pin + command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            wall[name].append(time.monotonic() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu[name].append(after.ru_utime - used.ru_utime + after.ru_stime - used.ru_stime)
            faults[name].append(after.ru_minflt - used.ru_minflt)
            if done.returncode != 0:
                sys.exit('%s failed' % name)
            if name != 'ffmpeg':
                print('%-7s %s  cpu %.2f s' % (name, done.stdout.strip(), cpu[name][-1]))
            else:
                print('%-7s cpu %.2f s' % (name, cpu[name][-1]))
finally:
    for loop in loops:
        loop.kill()
        loop.wait()
peer_wall = statistics.median(wall['ffmpeg'])
peer_cpu = statistics.median(cpu['ffmpeg'])
print('%s, %d rounds beside %d busy loops (medians):' % (os.path.basename(path), rounds, busy))
for name, _ in sides:
    w, c = statistics.median(wall[name]), statistics.median(cpu[name])
    print('  %-7s wall %6.2f s  cpu %6.2f s  faults %7d  wall / ffmpeg %.2f  cpu / ffmpeg %.2f' %
          (name, w, c, statistics.median(faults[name]), w / peer_wall, c / peer_cpu))
PY
