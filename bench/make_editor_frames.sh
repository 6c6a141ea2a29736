#!/bin/bash
# A second screen-like clip, unlike make_frames.sh's dark terminal: a light code editor on a
# gradient desktop. Syntax-coloured code is typed a character every other frame with a blinking
# caret, the view scrolls smoothly a few pixels per frame, a line is selected, a completion
# popup with a soft shadow opens and closes, the pointer glides between places, the file tree's
# selection moves and the status bar's position changes. Drawn with Pillow (/usr/bin/python3,
# Debian's python3-pil) and DejaVu Sans Mono, deterministically: the same arguments make the same
# frames.
#
#   bash bench/make_editor_frames.sh OUT_DIR [WIDTHxHEIGHT] [FRAMES]     (default 640x360, 300)
#
# Frames are written as OUT_DIR/frame-0000.png, frame-0001.png, …
set -euo pipefail
out=${1:?usage: make_editor_frames.sh OUT_DIR [WIDTHxHEIGHT] [FRAMES]}
size=${2:-640x360}
frames=${3:-300}
mkdir -p "$out"
exec /usr/bin/python3 - "$out" "$size" "$frames" <<'PY'
import math, os, random, sys
from PIL import Image, ImageDraw, ImageFilter, ImageFont

out, size, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
W, H = (int(v) for v in size.lower().split('x'))
s = W / 640.0  # every measure scales with the width
mono = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf'
sans = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
code_font = ImageFont.truetype(mono, max(8, round(10 * s)))
ui_font = ImageFont.truetype(sans, max(8, round(10 * s)))
small = ImageFont.truetype(sans, max(7, round(9 * s)))
rng = random.Random(4321)

# Colours of a light theme.
editor_bg, gutter_bg, gutter_fg = (253, 253, 250), (240, 241, 236), (150, 156, 160)
tree_bg, tree_fg, tree_sel = (233, 236, 241), (60, 66, 76), (196, 214, 240)
current_line, selection = (244, 246, 226), (182, 208, 246)
keyword, typename, string, number, comment, plain = (
    (166, 38, 164), (193, 132, 1), (80, 161, 79), (152, 104, 1), (160, 161, 167), (56, 58, 66))

# Code: lines of coloured tokens, made once.
idents = ['frame', 'palette', 'encoder', 'width', 'height', 'pixels', 'count', 'result', 'shown', 'table',
          'index', 'delay', 'sink', 'rows', 'bounds']
types = ['int', 'Image', 'auto', 'size_t', 'bool', 'Frame', 'uint8_t']
code = []
depth = 0
for i in range(500):
    kind = rng.random()
    toks = []
    if kind < 0.12:
        toks = [('// ' + ' '.join(rng.choice(idents) for _ in range(rng.randint(2, 6))), comment)]
    elif kind < 0.2:
        toks = [('for', keyword), (' (', plain), (rng.choice(types), typename), (' i = ', plain), ('0', number),
                ('; i < ', plain), (rng.choice(idents), plain), ('; ++i) {', plain)]
    elif kind < 0.28:
        toks = [('if', keyword), (' (', plain), (rng.choice(idents), plain), (' == ', plain),
                (str(rng.randint(0, 999)), number), (') {', plain)]
    elif kind < 0.34 and depth > 0:
        toks = [('}', plain)]
    elif kind < 0.45:
        toks = [('log', plain), ('(', plain), ('"%s %s"' % (rng.choice(idents), rng.choice(idents)), string),
                (', ', plain), (rng.choice(idents), plain), (');', plain)]
    elif kind < 0.5:
        toks = []
    else:
        toks = [(rng.choice(types), typename), (' ', plain), (rng.choice(idents), plain), (' = ', plain),
                (rng.choice(idents), plain), ('.', plain), (rng.choice(idents), plain), ('(', plain),
                (str(rng.randint(0, 64)), number), (');', plain)]
    indent = '    ' * min(depth, 4)
    code.append([(indent, plain)] + toks)
    if toks and toks[-1][0].endswith('{'):
        depth += 1
    elif toks == [('}', plain)]:
        depth -= 1

pad = round(6 * s)
win = (round(24 * s), round(18 * s), W - round(24 * s), H - round(14 * s))
bar_h, tool_h, status_h = round(18 * s), round(20 * s), round(14 * s)
tree_w, gutter_w, mini_w = round(110 * s), round(34 * s), round(40 * s)
body_top, body_bottom = win[1] + bar_h + tool_h, win[3] - status_h
editor = (win[0] + tree_w, body_top, win[2] - mini_w, body_bottom)
line_h = code_font.size + round(4 * s)
char_w = code_font.getlength('m')
visible = (editor[3] - editor[1]) // line_h + 2

# The desktop: a diagonal gradient with a soft glow, made once.
desk = Image.new('RGB', (W, H))
dp = desk.load()
for y in range(H):
    for x in range(W):
        t = (x / W + y / H) / 2
        glow = math.exp(-(((x - 0.75 * W) / (0.35 * W)) ** 2 + ((y - 0.3 * H) / (0.4 * H)) ** 2))
        dp[x, y] = (int(40 + 60 * t + 90 * glow), int(70 + 40 * t + 60 * glow), int(120 + 80 * t + 30 * glow))
# The window's shadow, blurred once.
shadow = Image.new('L', (W, H), 0)
ImageDraw.Draw(shadow).rectangle((win[0] + round(4 * s), win[1] + round(6 * s), win[2] + round(4 * s),
                                  win[3] + round(6 * s)), fill=110)
shadow = shadow.filter(ImageFilter.GaussianBlur(max(2, round(6 * s))))
desk = Image.composite(Image.new('RGB', (W, H), (10, 12, 20)), desk, shadow)
# Title bar and toolbar gradients.
def vgradient(w, h, top, bottom):
    g = Image.new('RGB', (w, h))
    gd = ImageDraw.Draw(g)
    for y in range(h):
        t = y / max(1, h - 1)
        gd.line((0, y, w, y), fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    return g
title = vgradient(win[2] - win[0], bar_h, (236, 238, 242), (206, 210, 218))
tools = vgradient(win[2] - win[0], tool_h, (248, 248, 250), (228, 230, 234))
files = ['src', '  core', '    encoder.cpp', '    palette.cpp', '    muxer.cpp', '  app', '    main.cpp',
         '    window.cpp', 'tests', '  encoder_test.cpp', 'README.md', 'CMakeLists.txt']

# The script: typing into a fresh line (frames 0-99), scrolling down (100-159), a selection and
# a completion popup while typing goes on (160-239), scrolling back up (240-299), and so on.
typed_line = 12
typed_text = 'result = encoder.write(frame, palette, delay);'
def state(n):
    phase = n % 300
    scroll = 0.0
    if phase < 100:
        typed = phase // 2
    else:
        typed = 50
    if 100 <= phase < 160:
        scroll = (phase - 100) * 3.0 * s
    elif 160 <= phase < 240:
        scroll = 60 * 3.0 * s
    elif phase >= 240:
        scroll = max(0.0, 60 * 3.0 * s - (phase - 240) * 4.0 * s)
    return typed, scroll

def pointer_at(n):
    # Glides between a few points, resting between moves.
    stops = [(0.55, 0.45), (0.2, 0.3), (0.62, 0.52), (0.85, 0.2), (0.4, 0.7), (0.55, 0.45)]
    k = (n // 50) % (len(stops) - 1)
    t = min(1.0, (n % 50) / 20.0)
    t = t * t * (3 - 2 * t)
    (ax, ay), (bx, by) = stops[k], stops[k + 1]
    return (W * (ax + (bx - ax) * t), H * (ay + (by - ay) * t))

arrow = [(0, 0), (0, 16), (4, 12), (7, 18), (9, 17), (6, 11), (11, 11)]

for n in range(count):
    im = desk.copy()
    d = ImageDraw.Draw(im)
    im.paste(title, (win[0], win[1]))
    for k, c in enumerate([(237, 106, 94), (245, 191, 79), (98, 197, 84)]):
        cx, cy, r = win[0] + round((12 + 14 * k) * s), win[1] + bar_h // 2, round(4 * s)
        d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=c)
    d.text((win[0] + round(200 * s), win[1] + round(3 * s)), 'encoder.cpp - editor', font=ui_font, fill=(70, 72, 80))
    # File tree: the selection moves every 60 frames.
    d.rectangle((win[0], body_top, editor[0], body_bottom), fill=tree_bg)
    sel = 2 + (n // 60) % 6
    for k, name in enumerate(files):
        y = body_top + pad + k * line_h
        if k == sel:
            d.rectangle((win[0], y - 1, editor[0] - 1, y + line_h - 2), fill=tree_sel)
        d.text((win[0] + pad, y), name, font=ui_font, fill=tree_fg)
    # Editor: gutter, code, caret.
    typed, scroll = state(n)
    d.rectangle(editor, fill=editor_bg)
    d.rectangle((editor[0], editor[1], editor[0] + gutter_w, editor[3]), fill=gutter_bg)
    first = int(scroll // line_h)
    offset = scroll - first * line_h
    caret = None
    text_x = editor[0] + gutter_w + pad
    for k in range(visible):
        index = first + k
        y = editor[1] + pad + k * line_h - offset
        if y > editor[3] or index >= len(code):
            break
        if index == typed_line:
            d.rectangle((editor[0] + gutter_w, y - 1, editor[2], y + line_h - 2), fill=current_line)
        if 160 <= n % 300 < 240 and index == typed_line + 3:
            d.rectangle((text_x, y - 1, text_x + 30 * char_w, y + line_h - 2), fill=selection)
        d.text((editor[0] + gutter_w - pad - code_font.getlength(str(index + 1)), y), str(index + 1),
               font=code_font, fill=gutter_fg)
        x = text_x
        tokens = code[index] if index != typed_line else [('        ', plain), (typed_text[:typed], plain)]
        for text, colour in tokens:
            d.text((x, y), text, font=code_font, fill=colour)
            x += code_font.getlength(text)
        if index == typed_line:
            caret = (x, y)
    # What the code drew above the editor (a row scrolled half out) is under the toolbar again.
    im.paste(tools, (win[0], win[1] + bar_h))
    for k in range(7):
        bx = win[0] + pad + k * round(22 * s)
        d.rounded_rectangle((bx, win[1] + bar_h + round(3 * s), bx + round(18 * s), win[1] + bar_h + tool_h - round(3 * s)),
                            radius=max(1, round(3 * s)), fill=(255, 255, 255) if k != 3 else (210, 225, 248),
                            outline=(190, 194, 202))
    if caret and (n // 15) % 2 == 0 and editor[1] <= caret[1] <= editor[3] - line_h:
        d.rectangle((caret[0], caret[1], caret[0] + max(1, round(s)), caret[1] + code_font.size), fill=(30, 30, 30))
    # Completion popup with a shadow, frames 180-229 of each 300.
    if 180 <= n % 300 < 230:
        px, py = text_x + 20 * char_w, editor[1] + round(80 * s)
        pw, ph = round(150 * s), round(90 * s)
        popup_shadow = Image.new('L', (W, H), 0)
        ImageDraw.Draw(popup_shadow).rectangle((px + 3, py + 4, px + pw + 3, py + ph + 4), fill=90)
        popup_shadow = popup_shadow.filter(ImageFilter.GaussianBlur(max(2, round(4 * s))))
        im = Image.composite(Image.new('RGB', (W, H), (0, 0, 0)), im, popup_shadow)
        d = ImageDraw.Draw(im)
        d.rectangle((px, py, px + pw, py + ph), fill=(255, 255, 255), outline=(180, 184, 190))
        chosen = (n // 8) % 5
        for k, word in enumerate(['write', 'writeFrame', 'writeHeader', 'writeTable', 'written']):
            y = py + round(4 * s) + k * line_h
            if k == chosen:
                d.rectangle((px + 1, y - 1, px + pw - 1, y + line_h - 2), fill=(214, 228, 250))
            d.text((px + pad, y), word, font=code_font, fill=plain)
    # Minimap: one thin bar per line, the visible part shaded.
    d.rectangle((editor[2], body_top, win[2], body_bottom), fill=(246, 246, 243))
    mh = max(1, round(1.5 * s))
    for k, tokens in enumerate(code[:(body_bottom - body_top) // mh]):
        length = sum(len(t) for t, _ in tokens)
        colour = next((c for t, c in tokens if t.strip()), plain)
        y = body_top + k * mh
        d.line((editor[2] + 3, y, editor[2] + 3 + min(mini_w - 6, length * 0.6 * s), y), fill=colour)
    view_y = body_top + int(scroll / line_h * mh)
    d.rectangle((editor[2] + 1, view_y, win[2] - 1, view_y + visible * mh), outline=(160, 170, 190))
    # Status bar: the caret's line and column.
    d.rectangle((win[0], body_bottom, win[2], win[3]), fill=(0, 102, 184))
    d.text((win[0] + pad, body_bottom + round(2 * s)), 'main  ✓ 0 problems', font=small, fill=(255, 255, 255))
    d.text((win[2] - round(120 * s), body_bottom + round(2 * s)), 'Ln %d, Col %d' % (typed_line + 1, typed + 9),
           font=small, fill=(255, 255, 255))
    # The pointer, drawn last.
    px, py = pointer_at(n)
    pts = [(px + x * s, py + y * s) for x, y in arrow]
    d.polygon(pts, fill=(255, 255, 255), outline=(0, 0, 0))
    im.save(os.path.join(out, 'frame-%04d.png' % n), compress_level=1)
print('%d frames of %dx%d in %s' % (count, W, H, out))
PY
