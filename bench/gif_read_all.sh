#!/usr/bin/env bash
# A whole GIF read frame by frame, side by side with ffmpeg (see bench/README.md, "Reading a whole
# GIF"): `movlark-dev decode FILE --all` (opens the file, then every frame's full picture in order)
# against `ffmpeg -i FILE -f null -`, both whole processes, in interleaved rounds; prints the
# median wall and CPU times and our wall time over ffmpeg's.
#
#   bash bench/gif_read_all.sh [FILE.gif]
#
# Without FILE, a 600-frame 1280x720 GIF of ffmpeg's testsrc (20 s at 30 fps) is made first.
# Environment: ROUNDS (5), CPUS (a taskset core list both sides are pinned to, e.g. 6,7),
# BEFORE (another movlark-dev build to time in the same rounds, e.g. one from before a change).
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
fi
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
exec /usr/bin/python3 - "$input" "${ROUNDS:-5}" "$dev" "${BEFORE:-}" "${pin[@]}" <<'PY'
import os, resource, statistics, subprocess, sys, time

path, rounds, dev, before, pin = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
sides = [('ours', [dev, 'decode', path, '--all'])]
if before:
    sides.append(('before', [before, 'decode', path, '--all']))
sides.append(('ffmpeg', ['ffmpeg', '-nostdin', '-v', 'error', '-i', path, '-f', 'null', '-']))
wall = {name: [] for name, _ in sides}
cpu = {name: [] for name, _ in sides}
for _ in range(rounds):
    for name, command in sides:
        used = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        done = subprocess.run(pin + command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        wall[name].append(time.monotonic() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu[name].append(after.ru_utime - used.ru_utime + after.ru_stime - used.ru_stime)
        if done.returncode != 0:
            sys.exit('%s failed' % name)
        if name != 'ffmpeg':
            print('%-7s %s' % (name, done.stdout.strip()))
peer = statistics.median(wall['ffmpeg'])
print('%s, %d rounds (medians):' % (os.path.basename(path), rounds))
for name, _ in sides:
    w = statistics.median(wall[name])
    print('  %-7s wall %6.2f s  cpu %6.2f s  wall / ffmpeg %.2f' % (name, w, statistics.median(cpu[name]), w / peer))
PY
