#!/bin/bash
# The recording's GIF with and without frame diffing, side by side in interleaved rounds, on a
# screen-like clip and two full-motion clips (1280x720, 300 frames at 30 fps by default): each
# round runs `movlark-dev encode --through-store --format gif`, once with `--diff` and once
# without, in alternating order. The tool makes the recorder's JPEG blobs in a real frame file
# first (prepare) and then runs the recording's encoder over the store (encode); the encode is
# what diffing changes. Reported per clip: median encode, wall and CPU seconds of the whole
# process, CPU seconds of the encode alone, bytes, and PSNR of each file against the source
# frames (frame_tools.psnr: ffmpeg's decoding, frame by frame), then whether diffing kept to its
# bounds: encode and wall time at most the undiffed run's, bytes at most the undiffed file's,
# PSNR no more than 0.3 dB below it; and the medians of the per-round ratios, diffed over
# undiffed, of each time.
#
#   cmake --preset release && cmake --build --preset release --target movlark-dev
#   bash bench/gif_diff.sh [FRAMES_DIR...]
#
# Without folders it makes the four clips in a scratch folder: bench/make_frames.sh's screen
# (a window, a terminal that scrolls, a moving picture), bench/make_editor_frames.sh's editor (a
# light code editor typed into and scrolled, a popup, a pointer), ffmpeg's mandelbrot zoom, where every
# pixel changes in every frame, and a camera-like clip (drifting gradients, a few levels of noise
# on every pixel of every frame, a moving picture). Environment: BUILD (default build/release), ROUNDS (3), SIZE
# (1280x720), FRAMES (300), BEFORE (another movlark-dev whose two runs join every round).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build/release}
dev="$build/tools/movlark-dev"
[ -x "$dev" ] || { echo "no $dev: build it first (cmake --build --preset release --target movlark-dev)" >&2; exit 1; }
for tool in ffmpeg /usr/bin/time /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "gif_diff.sh needs $tool" >&2; exit 1; }
done
exec /usr/bin/python3 - "$dev" "${BEFORE:-}" "${ROUNDS:-3}" "${SIZE:-1280x720}" "${FRAMES:-300}" "$here/bench" "$@" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile

dev, before, rounds, size, count, bench = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), sys.argv[6]
folders = sys.argv[7:]
sys.path.insert(0, bench)
import frame_tools
fps = 30
work = tempfile.mkdtemp(prefix='movlark-gif-diff-')
try:
    if not folders:
        screen, editor, motion, camera = (os.path.join(work, name) for name in ('screen', 'editor', 'motion', 'camera'))
        subprocess.run(['bash', os.path.join(bench, 'make_frames.sh'), screen, size, str(count)], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(['bash', os.path.join(bench, 'make_editor_frames.sh'), editor, size, str(count)], check=True,
                       stdout=subprocess.DEVNULL)
        os.mkdir(motion)
        subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'mandelbrot=s=%s:r=%d' % (size, fps),
                        '-frames:v', str(count), os.path.join(motion, 'frame-%04d.png')], check=True)
        # Camera-like: drifting gradients with a few levels of fresh noise on every pixel of every
        # frame, and a moving picture over them; colours, points and seed fixed, so every run makes
        # the same clip.
        os.mkdir(camera)
        width, height = (int(v) for v in size.split('x'))
        subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i',
                        'gradients=s=%s:r=%d:speed=0.03:n=4:c0=0x2a4d8f:c1=0xd9a441:c2=0x3f9d5a:c3=0xc94f7c:'
                        'x0=0:y0=0:x1=%d:y1=%d,format=rgb24,noise=alls=6:allf=t:all_seed=1' % (
                            size, fps, width - 1, height - 1),
                        '-f', 'lavfi', '-i', 'testsrc2=s=%dx%d:r=%d' % (width * 9 // 32, height * 3 // 8, fps),
                        '-filter_complex', "[0][1]overlay=x='mod(t*%d,%d)':y='%d+%d*sin(t)',format=rgb24" % (
                            width * 15 // 128, width * 45 // 64, height * 5 // 18, height * 5 // 36),
                        '-frames:v', str(count), os.path.join(camera, 'frame-%04d.png')], check=True)
        folders = [screen, editor, motion, camera]

    tools = [('', dev)] + ([('before ', before)] if before else [])

    def run(tool, frames, diff, out):
        command = ['/usr/bin/time', '-f', 'TIME %e %U %S', tool, 'encode', '--frames', frames, '--fps', str(fps),
                   '--format', 'gif', '--through-store', '--out', out] + (['--diff'] if diff else [])
        done = subprocess.run(command, capture_output=True, text=True, check=True)
        fields = dict(f.split('=', 1) for f in done.stdout.split())
        wall, user, system = (float(v) for v in done.stderr.strip().splitlines()[-1].split()[1:4])
        # The encode's own usage is a line on standard error; a BEFORE tool may not print it.
        usage = dict(f.split('=', 1) for line in done.stderr.splitlines() if line.startswith('encode_cpu_seconds=')
                     for f in line.split())
        encode_cpu = float(usage.get('encode_cpu_seconds', 'nan'))
        return (float(fields['encode_seconds']), wall, user + system, encode_cpu), int(fields['bytes'])

    for frames in folders:
        seq = os.path.join(work, 'seq-' + str(folders.index(frames)))
        frame_tools.link_frames(frames, seq)
        variants = [(label + ('diffed' if diff else 'undiffed'), tool, diff) for label, tool in tools for diff in (False, True)]
        times = {name: [] for name, _, _ in variants}
        sizes = {}
        for r in range(rounds):
            order = variants if r % 2 == 0 else variants[::-1]
            for name, tool, diff in order:
                out = os.path.join(work, name.replace(' ', '-') + '.gif')
                times_of_run, size_bytes = run(tool, frames, diff, out)
                times[name].append(times_of_run)
                sizes[name] = size_bytes
        print('\n%s (%d rounds, medians; load average %.1f)' % (frames, rounds, os.getloadavg()[0]))
        print('%-18s %9s %8s %8s %12s %11s %9s' % ('run', 'encode s', 'wall s', 'cpu s', 'encode cpu s', 'bytes',
                                                   'PSNR dB'))
        psnrs = {}
        for name, _, _ in variants:
            out = os.path.join(work, name.replace(' ', '-') + '.gif')
            psnrs[name] = frame_tools.psnr(['-i', out], seq, fps, os.path.join(work, 'stats.txt'))[0]
            encode, wall, cpu, encode_cpu = (statistics.median(t[i] for t in times[name]) for i in range(4))
            print('%-18s %9.2f %8.2f %8.2f %12.2f %11d %9.2f' % (name, encode, wall, cpu, encode_cpu, sizes[name],
                                                                psnrs[name]))
        for label, _ in tools:
            plain, diffed = label + 'undiffed', label + 'diffed'
            median = lambda name, i: statistics.median(t[i] for t in times[name])
            checks = [('encode time', median(diffed, 0) <= median(plain, 0)),
                      ('wall time', median(diffed, 1) <= median(plain, 1)),
                      ('bytes', sizes[diffed] <= sizes[plain]),
                      ('PSNR within 0.3 dB', psnrs[diffed] >= psnrs[plain] - 0.3)]
            print('%sdiffed against undiffed: %s' % (label, ', '.join(
                '%s %s' % (what, 'met' if ok else 'NOT met') for what, ok in checks)))
            # The two runs of a round met the same load, so their ratio varies less than either
            # median when other work comes and goes.
            ratios = lambda i: [d[i] / p[i] for d, p in zip(times[diffed], times[plain])]
            print('%sdiffed / undiffed per round, median (range): %s' % (label, ', '.join(
                '%s %.3f (%.2f-%.2f)' % (what, statistics.median(ratios(i)), min(ratios(i)), max(ratios(i)))
                for what, i in (('encode', 0), ('wall', 1), ('CPU', 2), ('encode CPU', 3)))))
finally:
    shutil.rmtree(work)
PY
