#!/usr/bin/env python3
"""Every file includes what it uses: compiles each source file and each header on its own.

The presets compile in unity batches and with precompiled headers, and both supply headers that a
file forgot; a distribution builds file by file, where such a file stops the build. This check
reads the compile commands of a build configured without batches and runs the compiler's syntax
pass on every source file of the repository, without the precompiled headers, and on every
header alone (a translation unit that includes only that header), with the flags of a source
file of its own folder.

    scripts/check-includes.py BUILD_DIR [--jobs N] [--since REV] [PATH_PREFIX ...]

BUILD_DIR is a build configured with -DCMAKE_UNITY_BUILD=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
(scripts/check-includes.sh makes one). With PATH_PREFIX arguments only files under those paths
are checked. With --since, only the files changed since REV (committed or not) and the files that
include a changed header by name: a header that drops an include its includers relied on shows
there. Prints each file that fails with the compiler's first errors, and exits 1 if any did.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HEADER_SUFFIXES = (".hpp", ".h")
# Folders whose files are the project's own; generated files live in the build folder.
ROOTS = ("core", "app", "host", "login-helper", "tools", "testing", "tests", "bench")


def syntax_command(entry):
    """The entry's compile command as a syntax pass: no output, no precompiled header."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    result = []
    skip = 0
    for index, arg in enumerate(args):
        if skip:
            skip -= 1
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = 1
            continue
        if arg in ("-c", "-MD", "-MMD", "-Winvalid-pch"):
            continue
        if arg == "-Xclang" and index + 1 < len(args) and args[index + 1] in ("-include-pch", "-include"):
            # -Xclang -include-pch -Xclang FILE.pch / -Xclang -include -Xclang cmake_pch.hxx
            skip = 3
            continue
        if arg == "-include" and index + 1 < len(args) and "cmake_pch" in args[index + 1]:
            skip = 1
            continue
        if arg.startswith("-fsanitize") or arg.startswith("-fno-sanitize") or arg in ("-g", "-gz") \
                or arg.startswith("-gline") or arg.startswith("-O"):
            continue
        if arg == entry["file"]:
            continue
        result.append(arg)
    return result + ["-fsyntax-only", "-w"]


def run(job):
    name, command, stdin = job
    process = subprocess.run(command, input=stdin, capture_output=True, text=True, cwd=job_cwd[name])
    if process.returncode == 0:
        return name, None
    errors = [line for line in process.stderr.splitlines() if "error" in line]
    return name, "\n".join(errors[:5]) or process.stderr[-2000:]


job_cwd = {}


def changed_files(source_dir, since):
    """Files changed since `since`, and the files that include a changed header by name."""
    def git(*args):
        return subprocess.run(["git", "-C", source_dir, *args], capture_output=True, text=True,
                              check=True).stdout.split()
    changed = set(git("diff", "--name-only", since, "--", *ROOTS))
    headers = [path for path in changed if path.endswith(HEADER_SUFFIXES)]
    if not headers:
        return changed
    selected = set(changed)
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
    for relative in git("ls-files", *ROOTS):
        if not relative.endswith(HEADER_SUFFIXES + (".cpp",)):
            continue
        with open(os.path.join(source_dir, relative), errors="replace") as stream:
            names = include.findall(stream.read())
        if any(header == name or header.endswith("/" + name) for name in names for header in headers):
            selected.add(relative)
    return selected


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--since")
    parser.add_argument("prefixes", nargs="*")
    options = parser.parse_intermixed_args()

    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(options.build_dir, "compile_commands.json")) as stream:
        entries = json.load(stream)

    selected = None
    if options.since:
        selected = changed_files(source_dir, options.since)

    def wanted(relative):
        if not relative.startswith(ROOTS) or relative.startswith("tests/fuzz/"):
            return False
        if selected is not None and relative not in selected:
            return False
        return not options.prefixes or any(relative.startswith(prefix) for prefix in options.prefixes)

    jobs = []
    flags_by_folder = {}
    for entry in entries:
        path = os.path.realpath(entry["file"])
        relative = os.path.relpath(path, source_dir)
        if relative.startswith("..") or not relative.endswith(".cpp"):
            continue
        command = syntax_command(entry)
        flags_by_folder.setdefault(os.path.dirname(relative), (command, entry["directory"]))
        if wanted(relative):
            jobs.append((relative, command + [path], None))
            job_cwd[relative] = entry["directory"]

    tracked = subprocess.run(["git", "-C", source_dir, "ls-files", *ROOTS], capture_output=True,
                             text=True, check=True).stdout.split()
    for relative in tracked:
        if not relative.endswith(HEADER_SUFFIXES) or not wanted(relative):
            continue
        folder = os.path.dirname(relative)
        while folder and folder not in flags_by_folder:
            folder = os.path.dirname(folder)
        if folder not in flags_by_folder:
            # A folder's own sources carry its include paths; a header with none near it is
            # checked with the flags of any source file of its top folder.
            top = relative.split("/")[0]
            folder = next((f for f in flags_by_folder if f.split("/")[0] == top), None)
            if folder is None:
                continue
        command, directory = flags_by_folder[folder]
        source = '#include "{}"\n'.format(os.path.join(source_dir, relative))
        jobs.append((relative, command + ["-x", "c++", "-"], source))
        job_cwd[relative] = directory

    failures = 0
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for name, errors in pool.map(run, jobs):
            if errors is not None:
                failures += 1
                print("{}: does not compile on its own\n{}".format(name, errors))
    print("check-includes: {} files, {} failed".format(len(jobs), failures), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
