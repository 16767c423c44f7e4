#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# when everything is present it only checks and returns.
set -euo pipefail

# The registries reset a connection now and then: each download step is tried
# a few times, with a pause between tries, before the set-up gives up.
tries=3
pause=${INSTALL_DEPS_RETRY_PAUSE:-20}
retry() {
  local step=$1 attempt=1
  shift
  until "$@"; do
    if [ "$attempt" -ge "$tries" ]; then
      echo "install-deps: $step failed after $tries tries" >&2
      return 1
    fi
    echo "install-deps: $step failed (try $attempt of $tries); trying again in $pause s" >&2
    sleep "$pause"
    attempt=$((attempt + 1))
  done
}

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # backend libraries
  libsqlite3-dev sqlite3 nlohmann-json3-dev libspdlog-dev libfmt-dev libssl-dev
  libcli11-dev libasio-dev libcurl4-openssl-dev libxlsxwriter-dev libphonenumber-dev
  # statement layout: text shaping and drawing, JPEG decoding (the fonts compiled
  # in come from npm: src/statements/fonts)
  libpango1.0-dev libharfbuzz-dev libfribidi-dev libcairo2-dev libfontconfig-dev libstb-dev
  # the system's Noto faces, installed as before for what is drawn outside the statements
  fonts-noto-core
  # reads written statement PDFs back in the tests (fonts, pages, text, pictures)
  poppler-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # deflated picture data for the logo tests
  zlib1g-dev
  # reads written workbooks back in the spreadsheet tests (Debian's python3)
  python3-openpyxl
  # signing of update files at test time (the updater's tests)
  minisign
  # WebAssembly build of the pairing library
  clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
  # window shell, embedded interface, browser and window tests
  libgtk-4-dev libx11-dev libwebkitgtk-6.0-dev libbrotli-dev chromium xvfb xauth
)
# Node.js and npm: some images bring their own build (with npm inside it), which
# conflicts with Debian's separate npm package; take Debian's only when absent.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
  fi

  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  retry "apt-get update" "${as_root[@]}" apt-get update -qq
  retry "apt-get install" "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, each folder pinned by its committed lock file; installed again
# only when the lock file changed.
root=$(cd "$(dirname "$0")/.." && pwd)
for folder in tests/node ui src/statements/fonts; do
  if [ -f "$root/$folder/package-lock.json" ] &&
     { [ ! -f "$root/$folder/node_modules/.package-lock.json" ] ||
       [ "$root/$folder/package-lock.json" -nt "$root/$folder/node_modules/.package-lock.json" ]; }; then
    echo "install-deps: npm ci in $folder"
    (cd "$root/$folder" && retry "npm ci in $folder" npm ci --no-audit --no-fund --loglevel=error)
  fi
done
