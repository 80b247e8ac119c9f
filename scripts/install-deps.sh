#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the app and the tests need. Idempotent.
set -euo pipefail

packages=(
  # toolchain
  build-essential clang-16 lld-16 cmake ninja-build pkg-config
  libclang-rt-16-dev  # the sanitizer runtimes of scripts/sanitize.sh
  # UI, event loop, audio
  libgtkmm-3.0-dev libglib2.0-dev libgtk-3-bin librsvg2-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  lame  # encodes the generated effect sounds to MP3
  zip  # packs the folder of a batch dictionary import
  # data, network, formats
  libsqlite3-dev libsqlitecpp-dev sqlite3 nlohmann-json3-dev libsimdjson-dev
  libcurl4-openssl-dev zlib1g-dev libspdlog-dev libsoup-3.0-dev
  libzip-dev libexpat1-dev libcairo2-dev libpango1.0-dev libfontconfig-dev libgdk-pixbuf-2.0-dev
  libqrencode-dev  # the QR code of the check-in poster
  libcmark-gfm-dev libcmark-gfm-extensions-dev  # Markdown of the AI answers, with tables
  # sources of the generated phoneme dictionary and pinyin readings
  festlex-cmu unicode-data libbz2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  wamerican  # the spellings of the word-search benchmark
  xvfb xauth openbox x11-utils xdotool imagemagick dbus libx11-dev
  libxtst-dev  # the screen tests' pointer and keys, through the X server
  zbar-tools  # decodes the poster's QR code in tests
  poppler-utils libreoffice-calc-nogui  # PDF export and xlsx reader tests: pdftotext, pdftoppm, soffice
  # fonts: Chinese text, the Latin face of the UI and the emoji of reward texts
  fonts-noto-cjk fonts-noto-core fonts-noto-color-emoji fonts-roboto  # Roboto: phonetics and clock digits
)

# The npm packages of the tests, installed into the build tree: the socket.io server that the socket
# client's tests talk to, and jsdom, the document the picture search page's long-press script runs in.
command -v npm >/dev/null || packages+=(nodejs npm)
install_node_packages() {
  local dir="${VOKRA_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}/node_peer"
  local wanted=()
  [ -f "$dir/node_modules/socket.io/package.json" ] || wanted+=(socket.io@4.8)
  [ -f "$dir/node_modules/jsdom/package.json" ] || wanted+=(jsdom@24)
  [ ${#wanted[@]} -eq 0 ] && return 0
  npm install --prefix "$dir" --no-audit --no-fund --loglevel=error "${wanted[@]}" >/dev/null ||
    echo "install-deps: npm could not install ${wanted[*]}; the tests that need them will be skipped" >&2
}
trap install_node_packages EXIT

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
