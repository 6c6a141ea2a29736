#!/usr/bin/env bash
# Configure, build and run the tests twice:
#   1. dev (clang, Debug, AddressSanitizer + UndefinedBehaviorSanitizer, -Werror): every test;
#   2. release (the distribution's compiler, optimised, no sanitizers): the unit and audio labels,
#      building only what those tests need. Libraries we do not instrument (libswscale, libx264,
#      libwebp) can overrun our buffers where ASan cannot see it; an optimised build is where that
#      shows, and the unit and audio tests are the ones that feed those libraries. The desktop
#      tests (x11, dbus, chromium) run once, in dev: they drive windows, and running them twice
#      doubled the time CI needs on two cores.
# Extra arguments go to both ctest runs (e.g. -L unit, -R Canvas). MOVLARK_TEST_PRESETS=dev (or
# release) runs one configuration only.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

for preset in ${MOVLARK_TEST_PRESETS:-dev release}; do
    echo "== $preset: configure and build" >&2
    cmake --preset "$preset" "${launcher[@]}" >/dev/null
    case "$preset" in
        dev) cmake --build --preset dev -j "$jobs" ;;
        release) cmake --build --preset release -j "$jobs" --target tests_unit tests_audio ;;
        *) echo "unknown preset $preset" >&2; exit 2 ;;
    esac
    echo "== $preset: test" >&2
    case "$preset" in
        dev) ctest --preset dev -j "$jobs" "$@" ;;
        # A narrower selection may leave no test of these labels: that is not a failure here.
        release) ctest --preset release -j "$jobs" -L 'unit|audio' --no-tests=ignore "$@" ;;
    esac
done
