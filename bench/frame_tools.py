"""What the frame comparison scripts (compare.sh, gif_same_input.sh) share: the source frames under
one numbered pattern, and PSNR of an output against numbered frames, measured one way for all."""
import math
import os
import subprocess
import sys


def link_frames(frames_dir, dest):
    """Links the folder's PNG frames into `dest` (made here) as 000000.png, 000001.png, … in their
    order (shorter names first, so unpadded numbers sort too); returns how many there are."""
    names = sorted((n for n in os.listdir(frames_dir) if n.lower().endswith('.png')), key=lambda n: (len(n), n))
    if not names:
        sys.exit('no PNG frames in ' + frames_dir)
    os.mkdir(dest)
    for i, n in enumerate(names):
        os.symlink(os.path.abspath(os.path.join(frames_dir, n)), os.path.join(dest, '%06d.png' % i))
    return len(names)


def psnr(source_args, reference_dir, fps, stats):
    """PSNR of what ffmpeg decodes from `source_args` (e.g. ['-i', 'x.gif']) against the numbered
    frames of `reference_dir`, both resampled to `fps` and compared frame by frame: (dB of the
    mean squared error over all frames, dB of the worst frame, frames compared). ffmpeg's
    per-frame figures go to the file `stats`."""
    graph = ('[0:v]fps=%d,format=rgb24,setpts=N/(%d*TB)[a];[1:v]format=rgb24,setpts=N/(%d*TB)[b];'
             '[a][b]psnr=stats_file=%s:shortest=1' % (fps, fps, fps, stats.replace(':', '\\:')))
    subprocess.run(['ffmpeg', '-v', 'error', *source_args, '-framerate', str(fps), '-i',
                    os.path.join(reference_dir, '%06d.png'), '-lavfi', graph, '-f', 'null', '-'], check=True)
    mses, worst = [], float('inf')
    for line in open(stats):
        fields = dict(f.split(':', 1) for f in line.split())
        mses.append(float(fields['mse_avg']))
        if fields['psnr_avg'] != 'inf':
            worst = min(worst, float(fields['psnr_avg']))
    mean = sum(mses) / len(mses) if mses else float('nan')
    return (float('inf') if mean == 0 else 10 * math.log10(255 * 255 / mean)), worst, len(mses)
