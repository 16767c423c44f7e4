#!/usr/bin/env bash
# Times a run as CI makes it: a fresh clone in a temporary folder, an empty
# compiler cache, `bash .ci/run` pinned to the given processors. Prints each
# stage's time at the end; the whole log stays in the work folder.
#
#   scripts/measure-ci.sh [-c CPUS] [-r REF] [-k] [SOURCE_REPO]
#     -c CPUS  processors for taskset (default 6,7)
#     -r REF   branch or commit to clone (default: the source's HEAD)
#     -k       keep the clone and its cache (kept anyway when the run fails)
set -uo pipefail

cpus=6,7
ref=
keep=0
while getopts 'c:r:k' opt; do
  case $opt in
    c) cpus=$OPTARG ;;
    r) ref=$OPTARG ;;
    k) keep=1 ;;
    *) echo "usage: $0 [-c CPUS] [-r REF] [-k] [SOURCE_REPO]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
source_repo=${1:-$(cd "$(dirname "$0")/.." && pwd)}

work=$(mktemp -d "${TMPDIR:-/tmp}/measure-ci.XXXXXX")
log="$work/run.log"
echo "measure-ci: work folder $work, processors $cpus"

git clone --quiet --no-local "$source_repo" "$work/repo" || exit 1
if [ -n "$ref" ]; then git -C "$work/repo" checkout --quiet "$ref" || exit 1; fi
echo "measure-ci: commit $(git -C "$work/repo" rev-parse --short HEAD)"

# Each line carries the seconds since the start, so a stage that prints no
# time of its own (the build) can still be read off the log.
start=$(date +%s)
(
  cd "$work/repo" &&
  CI=true CCACHE_DIR="$work/ccache" taskset -c "$cpus" bash .ci/run < /dev/null 2>&1
) | while IFS= read -r line; do
  printf '[%5d] %s\n' $(( $(date +%s) - start )) "$line"
done > "$log"
status=${PIPESTATUS[0]}
total=$(( $(date +%s) - start ))

stage_time() { # the seconds a stage reported, or "-" when it did not run
  local s
  s=$(sed -n "s/.*== $1 took \([0-9]*\) s\$/\1/p" "$log" | tail -n 1)
  echo "${s:--}"
}
deps=$(stage_time install-deps)
build=$(stage_time build)
if [ "$build" = - ]; then
  # Older trees print no set-up or build time: both are everything before the
  # first line of the test runner, whose first stage starts after the build.
  first_stage=$(grep -m1 -E '^\[ *[0-9]+\] (TAP version|# Subtest|ok |not ok |▶|✔|✖|ℹ)' "$log" | sed -E 's/^\[ *([0-9]+)\].*/\1/')
  build="${first_stage:--} (set-up and build, read off the log)"
fi

echo
echo "measure-ci: stage times in seconds (processors $cpus, exit status $status)"
printf '  %-22s %s\n' \
  "install-deps" "$deps" \
  "build" "$build" \
  "node tests" "$(stage_time 'node tests')" \
  "interface unit tests" "$(stage_time 'interface unit tests')" \
  "end-to-end tests" "$(stage_time 'end-to-end tests')" \
  "journey" "$(stage_time journey)" \
  "ctest" "$(stage_time ctest)" \
  "total" "$total"
echo "measure-ci: log $log"
if [ "$status" -ne 0 ]; then
  echo "measure-ci: the run failed; its last lines:"
  tail -n 40 "$log"
  keep=1
fi
# The clone and the cache go unless asked for; the log stays.
if [ "$keep" -eq 0 ]; then rm -rf "$work/repo" "$work/ccache"; fi
exit "$status"
