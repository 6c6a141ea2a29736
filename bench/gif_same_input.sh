#!/bin/bash
# The recording path's diffed GIF (`movlark-dev encode --format gif --through-store --diff`) and
# gifski `--fast`, both judged on the pixels our GIF encoder actually receives.
#
# The recording path stores every frame as the recorder's JPEG blob (quality 0.85, 4:4:4) and the
# GIF encoder reads the decoded blobs, so compare.sh, which gives gifski the clean PNG frames,
# mixes the store's loss with the encoder's. This script first makes those decoded blobs as PNG
# frames: through our own store (`encode --format apng --through-store`, lossless after the blob,
# decoded by ffmpeg), checked pixel for pixel against a TurboJPEG round trip with the recorder's
# settings (quality 85, 4:4:4, TurboJPEG's default DCT on each side, as ImageCodec calls it). Then:
#
#   - ours from the clean frames (it makes the same blobs itself) and gifski --fast from the clean
#     frames, as compare.sh does;
#   - gifski --fast --quality Q from the decoded blobs, for each Q in QUALITIES;
#
# and prints, for each output, its bytes, its PSNR against the decoded blobs (the GIF encoder's own
# loss) and against the clean frames (what a viewer of the recording loses in all), and gifski's
# bytes at our PSNR (against the blobs, and against the clean frames), interpolated linearly
# between the two qualities that bracket it. PSNR is compare.sh's: decoded by ffmpeg, resampled
# to the frame rate, of the mean squared error over all frames.
#
#   cmake --preset release && cmake --build --preset release --target movlark-dev
#   bash bench/make_frames.sh /tmp/frames 640x360 300
#   GIFSKI=/path/to/gifski bash bench/gif_same_input.sh /tmp/frames
#
# Environment: BUILD (default build/release), FPS (30), GIFSKI (a gifski binary, else `gifski` on
# PATH), QUALITIES (gifski --quality values, default "90 80 70 60 50 40"), KEEP (a folder to keep
# the decoded blobs and the outputs in; by default they go with a scratch folder).
set -euo pipefail
frames=${1:?usage: gif_same_input.sh FRAMES_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build/release}
dev="$build/tools/movlark-dev"
[ -x "$dev" ] || { echo "no $dev: build it first (cmake --preset release && cmake --build --preset release --target movlark-dev)" >&2; exit 1; }
gifski=${GIFSKI:-$(command -v gifski || true)}
[ -n "$gifski" ] || { echo "gif_same_input.sh needs gifski (on PATH or named by GIFSKI)" >&2; exit 1; }
for tool in ffmpeg ffprobe /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "gif_same_input.sh needs $tool" >&2; exit 1; }
done
exec /usr/bin/python3 - "$frames" "$dev" "${FPS:-30}" "$gifski" "${QUALITIES:-90 80 70 60 50 40}" "${KEEP:-}" \
    "$here/bench" <<'PY'
import ctypes, ctypes.util, os, shutil, subprocess, sys, tempfile
from PIL import Image

frames_dir, dev, fps, gifski, qualities, keep = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], \
    [int(q) for q in sys.argv[5].split()], sys.argv[6]
sys.path.insert(0, sys.argv[7])
import frame_tools
work = keep or tempfile.mkdtemp(prefix='movlark-gif-same-input-')
os.makedirs(work, exist_ok=True)
try:
    clean = os.path.join(work, 'clean')
    shutil.rmtree(clean, ignore_errors=True)
    count = frame_tools.link_frames(frames_dir, clean)
    width, height = Image.open(os.path.join(clean, '000000.png')).size

    # The decoded blobs, through our own store: APNG is lossless after the blob, so its frames are
    # the pixels the GIF encoder reads (the same store, the same decoder, no frame dropped).
    blobs = os.path.join(work, 'blobs')
    shutil.rmtree(blobs, ignore_errors=True)
    os.mkdir(blobs)
    apng = os.path.join(work, 'store.apng')
    subprocess.run([dev, 'encode', '--frames', clean, '--fps', str(fps), '--format', 'apng', '--through-store',
                    '--out', apng], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', apng, '-vf', 'fps=%d' % fps, '-pix_fmt', 'rgb24',
                    '-frames:v', str(count), '-start_number', '0', os.path.join(blobs, '%06d.png')], check=True)
    got = len([n for n in os.listdir(blobs) if n.endswith('.png')])
    if got != count:
        sys.exit('the store gave %d frames for %d' % (got, count))

    # The same round trip by hand, as ImageCodec makes and reads the blobs: BGRA in and out,
    # quality 85, 4:4:4, flags 0. Any pixel that differs means the frames above are not the
    # encoder's input.
    tj = ctypes.CDLL(ctypes.util.find_library('turbojpeg') or 'libturbojpeg.so.0')
    tj.tjInitCompress.restype = tj.tjInitDecompress.restype = ctypes.c_void_p
    tj.tjCompress2.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                               ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_ulong), ctypes.c_int,
                               ctypes.c_int, ctypes.c_int]
    tj.tjDecompress2.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
    tj.tjFree.argtypes = [ctypes.c_void_p]
    TJPF_BGRA, TJSAMP_444 = 8, 0
    comp, decomp = tj.tjInitCompress(), tj.tjInitDecompress()
    for i in range(count):
        r, g, b = Image.open(os.path.join(clean, '%06d.png' % i)).convert('RGB').split()
        bgra = Image.merge('RGBA', (b, g, r, Image.new('L', (width, height), 255))).tobytes()
        buf, size = ctypes.c_void_p(), ctypes.c_ulong(0)
        if tj.tjCompress2(comp, bgra, width, width * 4, height, TJPF_BGRA, ctypes.byref(buf), ctypes.byref(size),
                          TJSAMP_444, 85, 0) != 0:
            sys.exit('tjCompress2 failed on frame %d' % i)
        out = ctypes.create_string_buffer(width * height * 4)
        failed = tj.tjDecompress2(decomp, buf, size, out, width, width * 4, height, TJPF_BGRA, 0)
        tj.tjFree(buf)
        if failed != 0:
            sys.exit('tjDecompress2 failed on frame %d' % i)
        b2, g2, r2, _ = Image.frombytes('RGBA', (width, height), out.raw).split()
        mine = Image.merge('RGB', (r2, g2, b2)).tobytes()
        if mine != Image.open(os.path.join(blobs, '%06d.png' % i)).convert('RGB').tobytes():
            sys.exit('frame %d: the store\'s pixels differ from the TurboJPEG round trip' % i)
    print('%d frames of %dx%d: the store\'s decoded blobs equal the TurboJPEG round trip (q85, 4:4:4) on every pixel'
          % (count, width, height))

    def gifski_run(source, quality, out):
        command = [gifski, '--quiet', '--fast', '--fps', str(fps), '--width', str(width), '--height', str(height)]
        if quality is not None:
            command += ['--quality', str(quality)]
        subprocess.run(command + ['-o', out] + [os.path.join(source, '%06d.png' % i) for i in range(count)],
                       check=True, stdout=subprocess.DEVNULL)

    def psnr(gif, reference):
        db, _, compared = frame_tools.psnr(['-i', gif], reference, fps,
                                           gif + '.' + os.path.basename(reference) + '.psnr')
        if compared != count:
            print('%s: %d of %d frames compared' % (gif, compared, count), file=sys.stderr)
        return db

    rows = []  # (name, bytes, PSNR against the blobs, PSNR against the clean frames)
    def add(name, gif):
        rows.append((name, os.path.getsize(gif), psnr(gif, blobs), psnr(gif, clean)))

    ours = os.path.join(work, 'rec-gif-diff.gif')
    subprocess.run([dev, 'encode', '--frames', clean, '--fps', str(fps), '--format', 'gif', '--through-store',
                    '--diff', '--out', ours], check=True, stdout=subprocess.DEVNULL)
    add('rec-gif-diff', ours)
    out = os.path.join(work, 'gifski-clean.gif')
    gifski_run(clean, None, out)
    add('gifski clean', out)
    for q in qualities:
        out = os.path.join(work, 'gifski-blobs-q%d.gif' % q)
        gifski_run(blobs, q, out)
        add('gifski blobs Q%d' % q, out)

    print('%d frames of %dx%d at %d fps from %s' % (count, width, height, fps, frames_dir))
    print('%-18s %10s %12s %12s %8s' % ('path', 'bytes', 'dB vs blobs', 'dB vs clean', 'ours x'))
    for name, size, db_blobs, db_clean in rows:
        print('%-18s %10d %12.2f %12.2f %8.2f' % (name, size, db_blobs, db_clean, rows[0][1] / size))

    # gifski's bytes at our PSNR, against the blobs (the encoders' own loss) and against the clean
    # frames (the whole recording path's): between the two qualities whose PSNR brackets ours.
    for column, reference in ((2, 'the blobs'), (3, 'the clean frames')):
        target = rows[0][column]
        ladder = sorted((r[column], r[1], r[0]) for r in rows if r[0].startswith('gifski blobs'))
        for (lo_db, lo_bytes, lo_name), (hi_db, hi_bytes, hi_name) in zip(ladder, ladder[1:]):
            if lo_db <= target <= hi_db:
                at = lo_bytes + (hi_bytes - lo_bytes) * (target - lo_db) / (hi_db - lo_db) if hi_db > lo_db else lo_bytes
                print('gifski at %.2f dB against %s (between %s and %s): %.0f bytes; ours %.2fx that'
                      % (target, reference, lo_name, hi_name, at, rows[0][1] / at))
                break
        else:
            print('our %.2f dB against %s is outside gifski\'s %.2f-%.2f dB: widen QUALITIES'
                  % (target, reference, ladder[0][0], ladder[-1][0]))
finally:
    if not keep:
        shutil.rmtree(work, ignore_errors=True)
PY
