#!/usr/bin/env bash
# Validating a script at the size limit in a fresh process (see bench/README.md, "Script
# validation"): `movlark-dev script validate FILE` on 4 MiB scripts, each run a new process, so
# that start-up, first-touch page faults and the heap's growth are all in the figure, as they are
# for a person who runs the command once. Prints each shape's median wall and CPU time and the
# largest peak resident size of its runs.
#
#   bash bench/script_validate.sh
#
# Shapes: short_lines (typical statements, one per line), comments (trailing and whole-line
# comments, quoted '#'), non_ascii (strings with accented letters, CJK and combining marks).
# Environment: ROUNDS (7), CPUS (a taskset core list to pin to, e.g. 7), BEFORE (another
# movlark-dev build to time in the same rounds, e.g. one from before a change).
# Targets: under 1 s and under 100 MiB for short_lines.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
cmake --preset release >/dev/null
cmake --build --preset release --target movlark-dev -j3 >/dev/null
dev="$here/build/release/tools/movlark-dev"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
exec /usr/bin/python3 - "$work" "${ROUNDS:-7}" "$dev" "${BEFORE:-}" "${pin[@]}" <<'PY'
import os, statistics, subprocess, sys, time

work, rounds, dev, before, pin = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
limit = 4 * 1024 * 1024
units = {
    'short_lines': 'click 100 200\ntype "hello world" 0.05\nwait 1\nkey cmd+s\nset pace natural\n',
    'comments': 'wait 1 # pause\ntype "a # not a comment" # typed\n# a whole-line comment\n',
    'non_ascii': 'type "Gr\u00fc\u00dfe \u4f60\u597d e\u0301t\u00e9"\n',
}
scripts = {}
for name, unit in units.items():
    data = unit.encode()
    path = os.path.join(work, name + '.mvlk')
    with open(path, 'wb') as out:
        out.write(data * (limit // len(data)))
    scripts[name] = path

def run(command):
    """Wall time, CPU time and peak resident MiB of one fresh process."""
    start = time.monotonic()
    pid = os.posix_spawnp(command[0], command, os.environ,
                          file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit('%s failed' % ' '.join(command))
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024

sides = [('ours', dev)] + ([('before', before)] if before else [])
for shape, path in scripts.items():
    runs = {side: [] for side, _ in sides}
    for _ in range(rounds):
        for side, tool in sides:
            runs[side].append(run(pin + [tool, 'script', 'validate', path]))
    print('%s, %d bytes, %d rounds:' % (shape, os.path.getsize(path), rounds))
    for side, _ in sides:
        wall, cpu, peak = zip(*runs[side])
        print('  %-7s wall %6.3f s  cpu %6.3f s  peak resident %6.1f MiB' %
              (side, statistics.median(wall), statistics.median(cpu), max(peak)))
PY
