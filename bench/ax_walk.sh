#!/usr/bin/env bash
# The accessibility walk: over an in-memory tree, then live over the GTK fixture with 5000 labels
# on a private X display and accessibility bus, side by side with a synchronous libatspi walk.
# Usage: bench/ax_walk.sh [ROUNDS] (default 5). Needs xvfb, dbus, at-spi2-core, python3-gi and
# gir1.2-gtk-3.0 (scripts/install-deps.sh). Builds the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"

cmake --preset release >/dev/null
cmake --build --preset release -j4 --target ax_walk >/dev/null
bench=build/release/bench/ax_walk

echo "== in-memory tree"
"$bench" --benchmark_filter=BM_StubWalk

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work" XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
for _ in $(seq 200); do [ -S "$work/bus" ] && break; sleep 0.05; done
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/launcher.log" 2>&1 &
pids+=($!)
unset NO_AT_BRIDGE
# Debian's own interpreter carries python3-gi; another python3 first on PATH may not.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
"$python" tests/WindowControlX11/dialog_fixture.py --nodes 5000 >"$work/fixture.out" 2>"$work/fixture.err" &
fixture=$!
pids+=("$fixture")
for _ in $(seq 1200); do grep -q ready "$work/fixture.out" 2>/dev/null && break; sleep 0.05; done
# Then until it is registered on the accessibility bus.
a11y="$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress |
    sed -n 's/.*string "\(.*\)"/\1/p')"
for _ in $(seq 600); do
    dbus-send --bus="$a11y" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
        org.a11y.atspi.Accessible.GetChildren 2>/dev/null | grep -q struct && break
    sleep 0.1
done

echo
echo "== live: GTK fixture with 5000 labels (pid $fixture, display $DISPLAY)"
MOVLARK_AX_PID="$fixture" MOVLARK_AX_ROUNDS="$rounds" "$bench"
