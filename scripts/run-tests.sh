#!/usr/bin/env bash
# Every test of the project, C++ first; each suite that exists is run.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)

# Node tests (the WebAssembly module, public terminal clients) run first so
# that ctest's summary closes the output.
if compgen -G "$root/tests/node/*.test.mjs" > /dev/null; then
  MT_BUILD_DIR="$root/$build_dir" node --test "$root"/tests/node/*.test.mjs
fi

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
