#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
# Another apt client (an unattended upgrade, a second shell) may hold the package locks for a
# while: wait up to ten minutes for it instead of failing at once.
APT=($SUDO apt-get -o DPkg::Lock::Timeout=600)
# The timeout covers the dpkg lock only: 'update' gives up at once while another client holds the
# lists lock, so it is tried again, every ten seconds for as long.
for attempt in $(seq 60); do
    if "${APT[@]}" update -qq; then break; fi
    if [ "$attempt" -eq 60 ]; then exit 1; fi
    sleep 10
done
"${APT[@]}" install -y -qq --no-install-recommends build-essential ccache cmake ninja-build pkg-config git ca-certificates clang-format googletest libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev libgl-dev libwebp-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libcairo2-dev libpango1.0-dev libpng-dev libturbojpeg0-dev libjpeg-dev libgif-dev zlib1g-dev liblz4-dev libxcb1-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-composite0-dev libxcb-xfixes0-dev libxcb-record0-dev libxcb-ewmh-dev libxcb-keysyms1-dev libxcb-image0-dev libxcb-util-dev libxcb-damage0-dev libxcb-shape0-dev libcurl4-openssl-dev libboost-dev nlohmann-json3-dev libzip-dev zipcmp zipmerge ziptool libpulse-dev libatspi2.0-dev libglib2.0-dev libglib2.0-bin libicu-dev clang libclang-rt-14-dev lld fontconfig fonts-dejavu-core fonts-liberation fonts-wqy-microhei xvfb xauth x11-utils x11-apps openbox trayer pulseaudio pulseaudio-utils dbus dbus-x11 at-spi2-core chromium epiphany-browser ffmpeg gifsicle giflib-tools webp apngdis xdotool xterm gnome-calculator mousepad featherpad zenity xdg-utils file time python3 python3-pil python3-gi gir1.2-gtk-3.0 libssl-dev xclip python3-dbusmock zsh fish >/dev/null
# Node.js runs the MCP SDK client in the tests. Machines of this kind ship Node 20 already;
# Debian's own packages serve where it is missing.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    "${APT[@]}" install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
