# Every external library, each with what it is for. A missing one stops configuration with
# the Debian package to install (scripts/install-deps.sh installs them all).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(movlark_require_pkg target module debian_package purpose)
  pkg_check_modules(${target} IMPORTED_TARGET ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "Missing ${module} (${purpose}). Install the Debian package '${debian_package}' (scripts/install-deps.sh).")
  endif()
  add_library(movlark::${target} ALIAS PkgConfig::${target})
endfunction()

movlark_require_pkg(cairo cairo libcairo2-dev "frame canvases")
movlark_require_pkg(pangocairo pangocairo libpango1.0-dev "text on frame canvases")
movlark_require_pkg(fontconfig fontconfig libfontconfig-dev "the bundled font aliases")
movlark_require_pkg(png libpng libpng-dev "PNG stills and APNG frames")
movlark_require_pkg(turbojpeg libturbojpeg libturbojpeg0-dev "JPEG frame blobs and stills")
movlark_require_pkg(webp libwebp libwebp-dev "WebP encoding")
movlark_require_pkg(webpmux libwebpmux libwebp-dev "animated WebP encoding")
movlark_require_pkg(webpdemux libwebpdemux libwebp-dev "animated WebP decoding")
movlark_require_pkg(zlib zlib zlib1g-dev "PNG chunk checksums")
movlark_require_pkg(lz4 liblz4 liblz4-dev "compressed snapshots of decoders' canvases")
movlark_require_pkg(avformat libavformat libavformat-dev "MP4 reading and writing")
movlark_require_pkg(avcodec libavcodec libavcodec-dev "H.264 and AAC")
movlark_require_pkg(avutil libavutil libavutil-dev "FFmpeg utilities")
movlark_require_pkg(swscale libswscale libswscale-dev "movie pixel conversion and scaling")
movlark_require_pkg(swresample libswresample libswresample-dev "audio resampling")
movlark_require_pkg(xcb "xcb;xcb-shm;xcb-xtest;xcb-randr;xcb-composite;xcb-xfixes;xcb-record;xcb-ewmh;xcb-keysyms;xcb-image;xcb-util;xcb-damage;xcb-shape"
                    "libxcb1-dev libxcb-*-dev" "X11 capture, input and windows")
movlark_require_pkg(curl libcurl libcurl4-openssl-dev "HTTP requests")
movlark_require_pkg(zip libzip libzip-dev "diagnostics archives")
movlark_require_pkg(pulse "libpulse" libpulse-dev "microphone and system audio")
movlark_require_pkg(atspi "atspi-2;gobject-2.0" libatspi2.0-dev "accessibility driving")
movlark_require_pkg(icu "icu-uc;icu-i18n" libicu-dev "grapheme clusters and Unicode text")
movlark_require_pkg(gio gio-2.0 libglib2.0-dev "the desktop's accessibility settings (GSettings)")

# qt6-base-dev: the application's windows (Widgets) and desktop services over D-Bus.
find_package(Qt6 6.4 COMPONENTS Widgets DBus)
if(NOT Qt6_FOUND)
  message(FATAL_ERROR "Missing Qt 6 Widgets and DBus (the application's windows). Install the Debian package 'qt6-base-dev' (scripts/install-deps.sh).")
endif()

find_package(GIF REQUIRED)       # libgif-dev: GIF decoding and single-image GIF encoding
find_package(nlohmann_json 3.11 REQUIRED)  # nlohmann-json3-dev: JSON parsing
find_package(Boost 1.74 REQUIRED) # libboost-dev: Beast WebSocket for DevTools (header only)
find_package(OpenSSL REQUIRED)    # libssl-dev: SHA-256 of the downloaded install script (libcrypto)

if(MOVLARK_BUILD_TESTS)
  find_package(GTest REQUIRED)    # libgtest-dev libgmock-dev
endif()
if(MOVLARK_BUILD_BENCH)
  find_package(benchmark REQUIRED) # libbenchmark-dev
endif()
