#!/usr/bin/env bash
# Every test of the project. ctest runs last so that its summary closes the output.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
# Runners size themselves by the processors they see, which in a container
# with a CPU quota are the host's: each is told the usable count instead.
jobs=${JOBS:-$(bash "$root/scripts/cpu-count.sh")}
export MT_BUILD_DIR="$root/$build_dir"

# Each stage says how long it took, so a slow run shows where its time went.
stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "== $name took $((SECONDS - start)) s"
}

# Node tests: the WebAssembly module, a public terminal client, the window.
if compgen -G "$root/tests/node/*.test.mjs" > /dev/null; then
  stage "node tests" node --test --test-concurrency="$jobs" "$root"/tests/node/*.test.mjs
fi

# The interface: unit tests (vitest), then end-to-end tests in headless
# Chromium against the loopback host.
if [ -f "$root/ui/package.json" ]; then
  cd "$root/ui"
  stage "interface unit tests" npx vitest run --maxWorkers="$jobs"
  # The journey through every page runs on its own below: it takes minutes
  # and is the one test `make test-journey` runs alone. Each file drives a
  # Chromium and a host. Much of a case is waiting, so two files share two
  # processors well; but one file per processor on a larger machine made
  # every case several times slower, timing-sensitive cases failed, and the
  # run took longer than with half as many files at once.
  e2e_files=$(( jobs / 2 > 2 ? jobs / 2 : (jobs < 2 ? 1 : 2) ))
  stage "end-to-end tests" node --test --test-concurrency="$e2e_files" $(ls e2e/*.test.mjs | grep -v '^e2e/journey\.test\.mjs$')
  stage "journey" bash "$root/scripts/run-journey.sh" "$build_dir"
  cd "$root"
fi

# The statements tests once more, all in one process: ctest gives each test a
# process of its own, which hides a test that leaves state behind for the next.
stage "statements tests in one process" "$MT_BUILD_DIR/tests/statements/statements_tests" --gtest_brief=1

stage "ctest" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
