#!/usr/bin/env bash
# Checks the direction of includes between the rooms of core/ and app/ (the order is the README's
# layout table) and the size of source files. Prints one line per offence and exits 1 when there
# is any; exits 0 quietly otherwise. Run from anywhere: it reads the tree it lives in.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "$@" <<'PY'
import os
import re
import sys

# core/, bottom to top. Rooms on one line share a level and never include each other.
CORE_LEVELS = [
    ["Types"],
    ["Foundation"],
    ["Platform"],
    ["Concurrency"],
    ["Encoding"],
    ["Processing", "Editing"],
    ["Decoding"],
    ["Capture"],
    ["Audio"],
    ["Driving"],
    ["Scripting"],
    ["MCP"],
    ["Diagnostics", "Updates"],
]
CORE_RANK = {room: level for level, rooms in enumerate(CORE_LEVELS) for room in rooms}

# app/: Shell at the bottom, the features between, App (the composition root) on top.
APP_BOTTOM = "Shell"
APP_TOP = "App"

MAX_LINES = 900
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")
SIZE_CHECKED = ("core", "app", "host", "tools", "login-helper", "tests", "testing", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/([^"]*)"')

problems = []


def sources(top):
    for folder, _, files in os.walk(top):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(1) + "/" + match.group(2)


def room_of(path):
    parts = path.split(os.sep)
    return parts[1] if len(parts) > 2 else None


def check_core():
    for path in sources("core"):
        room = room_of(path)
        if room is None:
            continue
        if room not in CORE_RANK:
            problems.append(f"{path}: room core/{room} has no place in the room order of scripts/check-layout.sh")
            continue
        for number, target, written in includes(path):
            if target == room or target not in CORE_RANK:
                continue
            if target == "MCP":
                problems.append(f"{path}:{number}: includes \"{written}\": only core/MCP includes MCP/")
            elif CORE_RANK[target] >= CORE_RANK[room]:
                problems.append(f"{path}:{number}: includes \"{written}\": core/{room} may not include "
                                f"core/{target}, which is {'beside' if CORE_RANK[target] == CORE_RANK[room] else 'above'} it")


def check_app():
    rooms = {entry for entry in os.listdir("app") if os.path.isdir(os.path.join("app", entry))}
    for path in sources("app"):
        room = room_of(path)
        if room is None or room == APP_TOP:
            continue
        for number, target, written in includes(path):
            if target == room or target not in rooms:
                continue
            if target == APP_TOP:
                problems.append(f"{path}:{number}: includes \"{written}\": only app/{APP_TOP} "
                                f"(the composition root) includes app/{APP_TOP}")
            elif room == APP_BOTTOM:
                problems.append(f"{path}:{number}: includes \"{written}\": app/{APP_BOTTOM} is the "
                                f"bottom room of app/ and includes no feature")


def check_sizes():
    for top in SIZE_CHECKED:
        if not os.path.isdir(top):
            continue
        for path in sources(top):
            with open(path, encoding="utf-8", errors="replace") as text:
                count = sum(1 for _ in text)
            if count > MAX_LINES:
                problems.append(f"{path}: {count} lines, over {MAX_LINES}: split it by responsibility")


check_core()
check_app()
check_sizes()
for problem in problems:
    print(problem, file=sys.stderr)
if problems:
    print(f"check-layout: {len(problems)} problem(s)", file=sys.stderr)
    sys.exit(1)
PY
