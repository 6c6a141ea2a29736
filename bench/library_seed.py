#!/usr/bin/env python3
"""Writes a recording library of COUNT entries straight into the stored form, as an old version or
another program could have left it (adding through the application stops at 50 entries).

    library_seed.py PREFERENCES_FILE COUNT GIF...

PREFERENCES_FILE is the application's preferences suite ($XDG_CONFIG_HOME/movlark/
com.movlark.Movlark.json); its other values are kept. The entries point at the given GIFs in turn
(newest first: entry 0 is "library-00000.gif" on the first GIF). Each entry refers to its file by
the application's bookmark bytes: "MVLBKMK1", a flag byte (1: made with security scope), st_dev
and st_ino as 64-bit little-endian numbers, then the absolute path."""

import base64
import json
import os
import struct
import sys
import time
import uuid

REFERENCE_EPOCH = 978307200.0  # 2001-01-01 00:00:00 UTC in Unix seconds


def bookmark(path):
    info = os.stat(path)
    raw = b"MVLBKMK1" + bytes([1]) + struct.pack("<QQ", info.st_dev, info.st_ino) + os.fsencode(path)
    return base64.b64encode(raw).decode("ascii")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    preferences, count, gifs = sys.argv[1], int(sys.argv[2]), [os.path.abspath(g) for g in sys.argv[3:]]
    marks = [bookmark(g) for g in gifs]
    sizes = [os.path.getsize(g) for g in gifs]
    now = time.time() - REFERENCE_EPOCH
    entries = []
    for index in range(count):
        which = index % len(gifs)
        entries.append({
            "id": str(uuid.uuid4()).upper(),
            "filename": "library-%05d.gif" % index,
            "createdAt": now - 60.0 * index,
            "bookmarkData": marks[which],
            "fileSize": sizes[which],
            "duration": 1.0,
            "pixelWidth": 320,
            "pixelHeight": 180,
        })
    library = json.dumps(entries, separators=(",", ":")).encode("utf-8")
    suite = {}
    if os.path.exists(preferences):
        with open(preferences, encoding="utf-8") as f:
            suite = json.load(f)
    suite["recentGIFHistory"] = {"base64": base64.b64encode(library).decode("ascii")}
    os.makedirs(os.path.dirname(preferences), exist_ok=True)
    part = preferences + ".part"
    with open(part, "w", encoding="utf-8") as f:
        json.dump(suite, f)
    os.chmod(part, 0o600)
    os.replace(part, preferences)


if __name__ == "__main__":
    main()
