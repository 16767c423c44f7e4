#!/usr/bin/env bash
# The end-to-end journey of a shop's month through every page, in English and
# in Arabic (ui/e2e/journey.test.mjs). Screenshots of each step go to
# ui/e2e-artifacts/journey/; MT_JOURNEY_TRACE=1 keeps a Playwright trace of a
# failed run there too.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
cd "$root/ui" && MT_BUILD_DIR="$build_dir" node --test e2e/journey.test.mjs
