#!/bin/bash
# Side by side: a folder of numbered PNG frames encoded through each of our paths (movlark-dev
# encode) and through ffmpeg, img2webp and gifski (when `gifski` is on PATH or GIFSKI names it),
# one table: wall and CPU time and peak RSS of the whole process, output bytes, bits per pixel,
# and PSNR against the source frames (of the mean squared error over all frames, and of the
# worst frame) with the ratios of time and bytes to the peer of the same format.
#
# Outputs are decoded by ffmpeg (animated WebP by Pillow, which FFmpeg 5.1 cannot decode) and
# resampled to the frame rate, so that a file that merges repeated frames is compared frame by
# frame with the source all the same.
#
#   cmake --preset release -DMOVLARK_BUILD_TESTS=ON && cmake --build --preset release -j 2
#   bash bench/make_frames.sh /tmp/frames 640x360 300
#   bash bench/compare.sh /tmp/frames
#
# Environment: BUILD (default build/release), FPS (30), RUNS (1; with more, the runs of all
# paths are interleaved and the median times count), ONLY (a regular expression over the path
# names), GIFSKI (a gifski binary).
set -euo pipefail
frames=${1:?usage: compare.sh FRAMES_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build/release}
dev="$build/tools/movlark-dev"
[ -x "$dev" ] || { echo "no $dev: build it first (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
for tool in ffmpeg img2webp /usr/bin/time /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "compare.sh needs $tool" >&2; exit 1; }
done
gifski=${GIFSKI:-$(command -v gifski || true)}
exec /usr/bin/python3 - "$frames" "$dev" "${FPS:-30}" "${RUNS:-1}" "${ONLY:-}" "$gifski" "$here/bench" <<'PY'
import os, re, shutil, statistics, subprocess, sys, tempfile

frames_dir, dev, fps, runs, only, gifski = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]
sys.path.insert(0, sys.argv[7])
import frame_tools
work = tempfile.mkdtemp(prefix='movlark-compare-')
try:
    # The frames under one numbered pattern for the tools that want one; our tool reads the folder.
    seq = os.path.join(work, 'seq')
    count = frame_tools.link_frames(frames_dir, seq)
    pattern = os.path.join(seq, '%06d.png')
    probe = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height',
                            '-of', 'csv=p=0', os.path.join(seq, '000000.png')], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in probe.stdout.strip().split(',')[:2])
    ff = ['ffmpeg', '-v', 'error', '-y', '-framerate', str(fps), '-i', pattern]
    # img2webp takes whole milliseconds per frame: rounded on the running time line, so that the
    # file does not drift from the source (a flat 33 ms at 30 fps is 100 ms short after 300 frames).
    webp_frames = []
    for i in range(count):
        webp_frames += ['-d', str(round((i + 1) * 1000 / fps) - round(i * 1000 / fps)), os.path.join(seq, '%06d.png' % i)]

    def ours(*extra):
        return lambda out: [dev, 'encode', '--frames', seq, '--fps', str(fps), '--out', out, *extra]

    # (name, format, peer, command); the peer is the row the ratios are taken against. gifski
    # scales frames down to its own default size unless told the size.
    paths = [
        ('rec-gif', 'gif', 'gifski' if gifski else 'ffmpeg-gif', ours('--format', 'gif', '--through-store')),
        ('rec-gif-diff', 'gif', 'gifski' if gifski else 'ffmpeg-gif', ours('--format', 'gif', '--through-store', '--diff')),
        ('mem-gif-per-frame', 'gif', 'gifski' if gifski else 'ffmpeg-gif', ours('--format', 'gif', '--palette', 'per-frame')),
        ('mem-gif-diff', 'gif', 'gifski' if gifski else 'ffmpeg-gif', ours('--format', 'gif', '--palette', 'per-frame', '--diff')),
        ('mem-gif-global', 'gif', 'gifski' if gifski else 'ffmpeg-gif', ours('--format', 'gif', '--palette', 'global')),
        ('mem-apng', 'png', 'ffmpeg-apng', ours('--format', 'apng')),
        ('rec-apng', 'png', 'ffmpeg-apng', ours('--format', 'apng', '--through-store')),
        ('mem-webp', 'webp', 'img2webp', ours('--format', 'webp')),
        ('rec-webp', 'webp', 'img2webp', ours('--format', 'webp', '--through-store')),
        ('mem-mp4', 'mp4', 'ffmpeg-x264-same', ours('--format', 'mp4')),
        ('rec-mp4', 'mp4', 'ffmpeg-x264-same', ours('--format', 'mp4', '--through-store')),
        ('ffmpeg-gif', 'gif', None, lambda out: ff + ['-lavfi', 'split[a][b];[a]palettegen[p];[b][p]paletteuse', out]),
        ('ffmpeg-apng', 'png', None, lambda out: ff + ['-plays', '0', '-f', 'apng', out]),
        # x264 with its own defaults (CRF 23), and x264 with the settings our movie writer uses:
        # an average bit rate of width x height x 4 x fps, High profile, 4:2:0, BT.601 limited
        # range, no key-frame interval or B-frame setting of our own. The MP4 rows are measured
        # against the second, so that they time the pipeline rather than the rate.
        ('ffmpeg-x264', 'mp4', None, lambda out: ff + ['-c:v', 'libx264', '-pix_fmt', 'yuv420p', out]),
        ('ffmpeg-x264-same', 'mp4', None, lambda out: ff + [
            '-c:v', 'libx264', '-b:v', str(width * height * 4 * fps), '-profile:v', 'high', '-pix_fmt', 'yuv420p',
            '-colorspace', 'smpte170m', '-color_primaries', 'smpte170m', '-color_trc', 'smpte170m',
            '-color_range', 'tv', out]),
        ('img2webp', 'webp', None, lambda out: ['img2webp', '-loop', '0', '-lossy', '-q', '75', *webp_frames, '-o', out]),
    ]
    if gifski:
        paths.append(('gifski', 'gif', None, lambda out: [gifski, '--quiet', '--fast', '--fps', str(fps), '--width', str(width), '--height', str(height), '-o', out,
                                                           *[os.path.join(seq, '%06d.png' % i) for i in range(count)]]))
    if only:
        keep = {p[0] for p in paths if re.search(only, p[0])}
        keep |= {p[2] for p in paths if p[0] in keep and p[2]}
        paths = [p for p in paths if p[0] in keep]

    times = {p[0]: [] for p in paths}
    outputs = {}
    for run in range(runs):
        for name, ext, _, command in paths:
            out = os.path.join(work, '%s.%s' % (name, ext))
            if os.path.exists(out):
                os.remove(out)
            stats = os.path.join(work, 'time.txt')
            result = subprocess.run(['/usr/bin/time', '-f', '%e %U %S %M', '-o', stats, *command(out)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if result.returncode != 0 or not os.path.exists(out):
                print('%s failed: %s' % (name, result.stderr.strip()[-400:]), file=sys.stderr)
                times[name].append(None)
                continue
            wall, user, system, rss = open(stats).read().split()[-4:]
            times[name].append((float(wall), float(user) + float(system), int(rss) / 1024.0))
            outputs[name] = out

    def decoded_source(name, ext):
        # Animated WebP goes through Pillow into PNG frames, which ffmpeg then reads.
        out = outputs[name]
        if ext != 'webp':
            return ['-i', out]
        dump = os.path.join(work, name + '-frames')
        os.makedirs(dump, exist_ok=True)
        subprocess.run(['/usr/bin/python3', '-c', '''
import sys
from PIL import Image
im = Image.open(sys.argv[1])
t = 0
with open(sys.argv[2] + "/concat.txt", "w") as listing:
    for i in range(im.n_frames):
        im.seek(i)
        path = "%s/%06d.png" % (sys.argv[2], i)
        im.convert("RGB").save(path, compress_level=1)
        listing.write("file '%s'\\nduration %f\\n" % (path, im.info.get("duration", 0) / 1000.0))
''', out, dump], check=True)
        return ['-f', 'concat', '-safe', '0', '-i', os.path.join(dump, 'concat.txt')]

    def psnr(name, ext):
        return frame_tools.psnr(decoded_source(name, ext), seq, fps, os.path.join(work, name + '.psnr'))

    rows = {}
    for name, ext, peer, _ in paths:
        samples = [t for t in times[name] if t]
        if not samples or name not in outputs:
            continue
        wall = statistics.median(t[0] for t in samples)
        cpu = statistics.median(t[1] for t in samples)
        rss = max(t[2] for t in samples)
        size = os.path.getsize(outputs[name])
        try:
            mean, worst, compared = psnr(name, ext)
        except subprocess.CalledProcessError:
            print('%s: its output could not be compared with the source' % name, file=sys.stderr)
            mean, worst, compared = float('nan'), float('nan'), 0
        rows[name] = dict(wall=wall, cpu=cpu, rss=rss, bytes=size, bpp=size * 8.0 / (width * height * count),
                          mean=mean, worst=worst, compared=compared, peer=peer)

    print('%d frames of %dx%d at %d fps from %s; %d run(s), median times' % (count, width, height, fps, frames_dir, runs))
    header = ('path', 'wall s', 'cpu s', 'rss MB', 'bytes', 'bits/px', 'PSNR dB', 'worst dB', 'peer', 'wall x', 'cpu x', 'bytes x')
    print('%-18s %7s %7s %7s %10s %8s %8s %8s  %-16s %6s %6s %7s' % header)
    fmt_db = lambda v: 'inf' if v == float('inf') else '%.1f' % v
    for name, _, peer, _ in paths:
        if name not in rows:
            print('%-18s failed' % name)
            continue
        r = rows[name]
        p = rows.get(peer) if peer else None
        ratio = lambda key: '%.2f' % (r[key] / p[key]) if p and p[key] else '-'
        note = '' if r['compared'] == count else '  (%d of %d frames compared)' % (r['compared'], count)
        print('%-18s %7.2f %7.2f %7.0f %10d %8.3f %8s %8s  %-16s %6s %6s %7s%s' % (
            name, r['wall'], r['cpu'], r['rss'], r['bytes'], r['bpp'], fmt_db(r['mean']), fmt_db(r['worst']),
            peer or '', ratio('wall'), ratio('cpu'), ratio('bytes'), note))
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
