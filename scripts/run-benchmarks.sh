#!/usr/bin/env bash
# Runs every benchmark binary that the build produced under bench/.
set -euo pipefail
build_dir=${1:-build}
found=0
while IFS= read -r -d '' binary; do
  found=1
  echo "== ${binary#"$build_dir"/}"
  "$binary"
done < <(find "$build_dir/bench" -type f -executable -name '*_bench' -print0 2>/dev/null)
[ "$found" -eq 1 ] || echo "no benchmarks built"
