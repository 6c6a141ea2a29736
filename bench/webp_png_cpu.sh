#!/usr/bin/env bash
# Lossy WebP from a folder of PNG frames, `movlark-dev encode --format webp` against img2webp
# with the settings our encoder gives libwebp (`-loop 0 -lossy -q 75`, its default method, key
# frame distances and no mixed mode; durations rounded on the running time line as compare.sh
# does), each run a fresh process: CPU time (user + system), wall time, peak resident size and
# page faults, interleaved rounds, medians. The same folder is also run at 4 times its length
# (the frames again, as links) to show whether memory grows with the number of frames.
#
#   cmake --preset release && cmake --build --preset release --target movlark-dev
#   bash bench/make_frames.sh /tmp/frames 1280x720 300
#   bash bench/webp_png_cpu.sh /tmp/frames
#
# Environment: ROUNDS (3), BUILD (build/release), BEFORE (another movlark-dev, e.g. one built
# before a change, timed in the same rounds), TIMES (the lengths to run, default "1 4"), CPUS (a
# taskset core list to pin every run to).
set -euo pipefail
frames=${1:?usage: webp_png_cpu.sh FRAMES_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build/release}
dev="$build/tools/movlark-dev"
[ -x "$dev" ] || { echo "no $dev: build it first" >&2; exit 1; }
command -v img2webp >/dev/null || { echo "webp_png_cpu.sh needs img2webp" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
exec /usr/bin/python3 - "$frames" "$work" "${ROUNDS:-3}" "$dev" "${BEFORE:-}" "${TIMES:-1 4}" "${pin[@]}" <<'PY'
import os, statistics, sys, time

frames_dir, work, rounds, dev, before, times, pin = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7:]
fps = 30
sources = sorted(f for f in os.listdir(frames_dir) if f.lower().endswith('.png'))
if not sources:
    sys.exit('no PNG frames in %s' % frames_dir)

def run(command):
    """Wall, CPU (user + system), peak resident MiB and page faults of one fresh process."""
    start = time.monotonic()
    pid = os.posix_spawnp(command[0], command, os.environ,
                          file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                        (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit('%s failed' % ' '.join(command[:3]))
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, usage.ru_minflt + usage.ru_majflt

for factor in (int(t) for t in times.split()):
    # The frames `factor` times over, as numbered links.
    folder = os.path.join(work, 'x%d' % factor)
    os.makedirs(folder)
    count = len(sources) * factor
    for i in range(count):
        os.symlink(os.path.abspath(os.path.join(frames_dir, sources[i % len(sources)])),
                   os.path.join(folder, '%06d.png' % i))
    delays = []
    for i in range(count):
        delays += ['-d', str(round((i + 1) * 1000 / fps) - round(i * 1000 / fps)), os.path.join(folder, '%06d.png' % i)]
    out = os.path.join(work, 'out.webp')
    sides = [('img2webp', lambda: ['img2webp', '-loop', '0', '-lossy', '-q', '75', *delays, '-o', out]),
             ('ours', lambda: [dev, 'encode', '--frames', folder, '--fps', str(fps), '--format', 'webp', '--out', out])]
    if before:
        sides.append(('before', lambda: [before, 'encode', '--frames', folder, '--fps', str(fps), '--format', 'webp', '--out', out]))
    runs = {name: [] for name, _ in sides}
    sizes = {}
    for r in range(rounds):
        for name, command in sides:
            if os.path.exists(out):
                os.remove(out)
            runs[name].append(run(pin + command()))
            sizes[name] = os.path.getsize(out)
            w, c, m, f = runs[name][-1]
            print('%d frames, round %d: %-8s wall %6.2f s  cpu %6.2f s  peak %5.1f MiB  faults %7d' % (count, r + 1, name, w, c, m, f), flush=True)
    print('%d frames, medians of %d rounds:' % (count, rounds))
    ref = statistics.median(t[1] for t in runs['img2webp'])
    for name, _ in sides:
        wall = statistics.median(t[0] for t in runs[name])
        cpu = statistics.median(t[1] for t in runs[name])
        peak = statistics.median(t[2] for t in runs[name])
        faults = statistics.median(t[3] for t in runs[name])
        print('  %-8s wall %6.2f s  cpu %6.2f s (%.2fx img2webp)  peak %5.1f MiB  faults %7d  %d bytes' %
              (name, wall, cpu, cpu / ref, peak, faults, sizes[name]))
PY
