#!/bin/bash
# Screen-like frame folders for bench/compare.sh: numbered PNG frames of a desktop window with a
# side panel (a list whose selection moves), a terminal whose coloured output grows and scrolls,
# a moving picture (a gradient scene with moving discs, many colours) and a frame counter in the
# status bar. Everything is drawn with Pillow (/usr/bin/python3, Debian's python3-pil) and
# DejaVu Sans Mono, deterministically: the same arguments make the same frames.
#
#   bash bench/make_frames.sh OUT_DIR [WIDTHxHEIGHT] [FRAMES]     (default 640x360, 300)
#
# Frames are written as OUT_DIR/frame-0000.png, frame-0001.png, …
set -euo pipefail
out=${1:?usage: make_frames.sh OUT_DIR [WIDTHxHEIGHT] [FRAMES]}
size=${2:-640x360}
frames=${3:-300}
mkdir -p "$out"
exec /usr/bin/python3 - "$out" "$size" "$frames" <<'PY'
import math, os, random, sys
from PIL import Image, ImageDraw, ImageFont

out, size, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
W, H = (int(v) for v in size.lower().split('x'))
s = W / 640.0  # every measure scales with the width
mono = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf'
font = ImageFont.truetype(mono, max(8, round(11 * s)))
small = ImageFont.truetype(mono, max(7, round(10 * s)))
rng = random.Random(1234)

desk, titlebar, panel, term_bg = (58, 74, 96), (226, 228, 232), (37, 41, 50), (24, 26, 31)
palette = [(220, 220, 220), (98, 209, 99), (229, 192, 60), (97, 175, 239), (198, 120, 221), (224, 108, 117),
           (86, 182, 194)]
words = ['build', 'src/core', 'encode', 'frames', 'ok', 'warning:', 'palette', 'done', '[1/629]',
         'Compiling', 'test', 'passed', 'gif', 'rgb', '0x3b', 'make', '-j2', 'cache', 'hit', 'miss']
lines = []
for i in range(400):
    parts = [(rng.choice(words), rng.choice(palette)) for _ in range(rng.randint(2, 7))]
    lines.append(parts)

pad = round(8 * s)
win = (pad, pad, W - pad, H - pad)
bar_h = round(20 * s)
status_h = round(16 * s)
side_w = round(150 * s)
body_top = win[1] + bar_h
body_bottom = win[3] - status_h
pic_w, pic_h = round(160 * s), round(90 * s)
term = (win[0] + side_w, body_top, win[2], body_bottom)
pic_box = (term[2] - pic_w - pad, term[1] + pad, term[2] - pad, term[1] + pad + pic_h)

# The moving picture: a large gradient scene panned across, with discs moving over it.
scene_w, scene_h = pic_w * 3, pic_h * 3
r = Image.linear_gradient('L').resize((scene_w, scene_h))
g = Image.radial_gradient('L').resize((scene_w, scene_h))
b = Image.linear_gradient('L').rotate(90).resize((scene_w, scene_h))
scene = Image.merge('RGB', (r, g, b))

line_h = font.size + round(3 * s)
visible = (body_bottom - body_top - 2 * pad) // line_h
items = ['Inbox', 'Recordings', 'Drafts', 'Exports', 'Shared', 'Archive', 'Trash', 'Settings', 'Help']

for n in range(count):
    im = Image.new('RGB', (W, H), desk)
    d = ImageDraw.Draw(im)
    d.rectangle(win, fill=term_bg)
    d.rectangle((win[0], win[1], win[2], body_top), fill=titlebar)
    for k, c in enumerate([(255, 95, 86), (255, 189, 46), (39, 201, 63)]):
        cx = win[0] + round((12 + 16 * k) * s)
        d.ellipse((cx - round(5 * s), win[1] + bar_h // 2 - round(5 * s), cx + round(5 * s),
                   win[1] + bar_h // 2 + round(5 * s)), fill=c)
    d.text((win[0] + round(70 * s), win[1] + round(4 * s)), 'movlark - terminal', font=font, fill=(60, 60, 60))
    # Side panel: the selection moves every 40 frames.
    d.rectangle((win[0], body_top, win[0] + side_w, body_bottom), fill=panel)
    selected = (n // 40) % len(items)
    for k, item in enumerate(items):
        y = body_top + pad + k * line_h
        if k == selected:
            d.rectangle((win[0] + 2, y - 1, win[0] + side_w - 2, y + line_h - 2), fill=(55, 95, 160))
        d.text((win[0] + pad, y), item, font=font, fill=(235, 235, 240) if k == selected else (170, 176, 190))
    # Terminal: a new line every 4 frames, scrolling once the window is full.
    shown = 1 + n // 4
    first = max(0, shown - visible)
    for k, parts in enumerate(lines[first:shown]):
        x = term[0] + pad
        y = term[1] + pad + k * line_h
        d.text((x, y), '$', font=font, fill=(140, 140, 140))
        x += font.getlength('$ ')
        for word, colour in parts:
            d.text((x, y), word, font=font, fill=colour)
            x += font.getlength(word + ' ')
            if x > pic_box[0] - pad and y < pic_box[3]:
                break
    if n % 30 < 15:  # the cursor blinks
        y = term[1] + pad + (shown - first) * line_h
        d.rectangle((term[0] + pad, y, term[0] + pad + round(7 * s), y + font.size), fill=(220, 220, 220))
    # The moving picture.
    ox = int((scene_w - pic_w) * (0.5 + 0.5 * math.sin(n / 45.0)))
    oy = int((scene_h - pic_h) * (0.5 + 0.5 * math.cos(n / 60.0)))
    pic = scene.crop((ox, oy, ox + pic_w, oy + pic_h))
    pd = ImageDraw.Draw(pic)
    for k in range(3):
        t = n / 20.0 + k * 2.1
        cx, cy, rad = pic_w * (0.5 + 0.4 * math.sin(t)), pic_h * (0.5 + 0.35 * math.cos(1.3 * t)), pic_h * 0.15
        pd.ellipse((cx - rad, cy - rad, cx + rad, cy + rad), fill=palette[(k * 2 + 1) % len(palette)])
    im.paste(pic, pic_box[:2])
    # Status bar with the frame counter.
    d.rectangle((win[0], body_bottom, win[2], win[3]), fill=titlebar)
    d.text((win[0] + pad, body_bottom + round(2 * s)), 'ready', font=small, fill=(60, 60, 60))
    d.text((win[2] - round(110 * s), body_bottom + round(2 * s)), 'frame %04d' % n, font=small, fill=(60, 60, 60))
    im.save(os.path.join(out, 'frame-%04d.png' % n), compress_level=1)
print('%d frames of %dx%d in %s' % (count, W, H, out))
PY
