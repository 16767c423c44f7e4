#!/usr/bin/env bash
# Every test of the project. ctest runs last so that its summary closes the output.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)

# Node tests: the WebAssembly module, a public terminal client, the window.
if compgen -G "$root/tests/node/*.test.mjs" > /dev/null; then
  MT_BUILD_DIR="$root/$build_dir" node --test "$root"/tests/node/*.test.mjs
fi

# The interface: unit tests (vitest), then end-to-end tests in headless
# Chromium against the loopback host.
if [ -f "$root/ui/package.json" ]; then
  (cd "$root/ui" && MT_BUILD_DIR="$root/$build_dir" npx vitest run)
  # The journey through every page runs on its own below: it takes minutes
  # and is the one test `make test-journey` runs alone.
  (cd "$root/ui" && MT_BUILD_DIR="$root/$build_dir" node --test $(ls e2e/*.test.mjs | grep -v '^e2e/journey\.test\.mjs$'))
  bash "$root/scripts/run-journey.sh" "$build_dir"
fi

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
