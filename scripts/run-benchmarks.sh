#!/usr/bin/env bash
# Runs every benchmark binary that the build produced under bench/, then the
# Node benchmark scripts (bench/<area>/*.bench.mjs) against the same build.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
found=0
while IFS= read -r -d '' binary; do
  found=1
  echo "== ${binary#"$build_dir"/}"
  "$binary"
done < <(find "$build_dir/bench" -type f -executable -name '*_bench' -print0 2>/dev/null)
while IFS= read -r -d '' script; do
  found=1
  echo "== ${script#"$root"/}"
  MT_BUILD_DIR=$(cd "$build_dir" && pwd) node "$script"
done < <(find "$root/bench" -type f -name '*.bench.mjs' -print0 2>/dev/null | sort -z)
[ "$found" -eq 1 ] || echo "no benchmarks built"
