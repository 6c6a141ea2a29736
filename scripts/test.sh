#!/usr/bin/env bash
# Configure, build and run the tests twice:
#   1. dev (clang, Debug, AddressSanitizer + UndefinedBehaviorSanitizer, -Werror): every test;
#   2. release (the distribution's compiler, optimised, no sanitizers): the unit and audio labels
#      and the whole journeys of the three programs (label journey), building only what those
#      tests need, and the benchmark programs (compiled, not run). Libraries we do not instrument (libswscale, libx264, libwebp) can overrun our
#      buffers where ASan cannot see it; an optimised build is where that shows, and the unit and
#      audio tests are the ones that feed those libraries. The other desktop tests (x11, dbus,
#      chromium) run once, in dev: they drive windows, and running them twice doubled the time CI
#      needs on two cores; the three journeys show that the build users start works end to end.
# The release build runs behind the dev tests, in the time they leave idle: the tests wait on
# windows, timers and other processes for much of their time, and the build takes that time instead
# of leaving it idle. It runs in the idle scheduling class (SCHED_IDLE), not merely at nice 19:
# beside a nice-19 compile the tests took a third longer on two cores, all of it spent waiting (each
# test's processor time was unchanged), most likely because a process that wakes may still wait out
# the compile's slice and the desktop tests wake thousands of times a second (the X server, the
# application, the test). Beside an idle-class build they ran as fast as alone. Once the tests are
# done, what is left of it is built at normal priority.
# Extra arguments go to both ctest runs (e.g. -L unit, -R Canvas). MOVLARK_TEST_PRESETS=dev (or
# release) runs one configuration only.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

build() {
    case "$1" in
        dev) cmake --build --preset dev -j "$jobs" ;;
        # The benchmark programs are compiled here too (never run): the README quotes their figures.
        release) cmake --build --preset release -j "$jobs" --target tests_unit tests_audio tests_journey benchmarks ;;
        *) echo "unknown preset $1" >&2; exit 2 ;;
    esac
}

run_tests() {
    echo "== $1: test" >&2
    case "$1" in
        dev) ctest --preset dev -j "$jobs" "${@:2}" ;;
        # A narrower selection may leave no test of these labels: that is not a failure here.
        release) ctest --preset release -j "$jobs" -L 'unit|audio|journey' --no-tests=ignore "${@:2}" ;;
    esac
}

# The build started behind the previous preset's tests, in a process group of its own so that it
# can be stopped whole when this script ends early. Not in a session of its own: where the kernel
# groups processes by session for scheduling, a new session would share the processors evenly with
# the tests whatever its scheduling class.
background=""
background_log=""
stop_background() {
    if [ -n "$background" ]; then
        kill -TERM -- "-$background" 2>/dev/null || true
        wait "$background" 2>/dev/null || true
    fi
}
trap stop_background EXIT

read -r -a presets <<<"${MOVLARK_TEST_PRESETS:-dev release}"
for index in "${!presets[@]}"; do
    preset="${presets[$index]}"
    if [ -n "$background" ]; then
        # Left at the lowest priority, the rest of that build would wait behind whatever else keeps
        # the processors busy (on a loaded laptop, for hours), and an unprivileged user cannot
        # raise it again. Stopped instead: it keeps every object it finished, and the build below
        # does the rest at normal priority.
        echo "== $preset: finishing the build started behind the tests" >&2
        stop_background
        background=""
    else
        echo "== $preset: configure and build" >&2
    fi
    cmake --preset "$preset" "${launcher[@]}" >/dev/null
    build "$preset"

    next="${presets[$((index + 1))]:-}"
    if [ -n "$next" ]; then
        echo "== $next: configure and build behind the $preset tests (log: build/$next-build.log)" >&2
        mkdir -p build
        background_log="build/$next-build.log"
        set -m
        chrt --idle 0 bash -c "set -e; $(declare -f build); jobs=$jobs
            cmake --preset $next ${launcher[*]} >/dev/null; build $next" </dev/null >"$background_log" 2>&1 &
        background=$!
        set +m
    fi
    run_tests "$preset" "$@"
done
