#!/usr/bin/env bash
# Installs the Debian packages Tessaryn needs to build, run and test; only those missing.
# Safe to re-run: when everything is present it changes nothing.
#
#   bash scripts/setup.sh [--print]
#
# --print only prints the package list, one name a line, and installs nothing: the one list that
# other machines are made from (scripts/debian13.sh makes its Debian 13 root from it). The
# optional groups below follow the same variables either way.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev
  nlohmann-json3-dev libbrotli-dev libicu-dev libglib2.0-dev libx11-dev libpng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl
  xvfb xauth x11-utils imagemagick xdotool util-linux
  # the threaded WebAssembly module of the end-to-end tests, built from its text form
  wabt
  # the start page's accessibility test: a session bus, the accessibility bus and its registry,
  # and the library a screen reader reads them with
  dbus-daemon at-spi2-core libatspi2.0-dev
  # the end-to-end tests' Wayland lane: a private compositor and its screenshooter
  weston
  # a window manager, for the end-to-end test of full screen (bare Xvfb has none to grant it)
  openbox
  # the web process's sandbox (WebKitGTK depends on it; the end-to-end tests put stand-ins over it)
  bubblewrap
  # the media decoders a game's videos and sound need (H.264, AAC; the Debian package depends on
  # them too, since the engine only recommends them), and a real engine rendering in a worker for
  # the end-to-end test of WebGL from a worker (Debian's three.js)
  gstreamer1.0-libav gstreamer1.0-plugins-bad
  libjs-three
  # packaging checks
  desktop-file-utils appstream lintian dpkg-dev file
  # icon rendering (shell/tools/make_icons.py, run by hand when the emblem changes)
  librsvg2-bin python3
)
if [ "${TESSARYN_SETUP_FUZZ:-0}" = 1 ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi
# The browser that the start-up harness times beside tessaryn (its `site` scenario); only
# needed on a machine that runs that benchmark.
if [ "${TESSARYN_SETUP_BENCH_BROWSER:-0}" = 1 ]; then
  packages+=(chromium)
fi
# The Debian 13 lane's root maker (scripts/debian13.sh); only on a machine that runs that lane.
if [ "${TESSARYN_SETUP_DEBIAN13:-0}" = 1 ]; then
  packages+=(mmdebstrap)
fi

if [ "${1:-}" = --print ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "setup: installing ${missing[*]}"
echo "setup: reading the package lists"
"${sudo_cmd[@]}" apt-get update -qq
# -q, not -qq: apt also names each package as it fetches it, so a first run that installs
# hundreds of them shows its progress.
echo "setup: installing ${#missing[@]} packages and what they need"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
