#!/usr/bin/env bash
# How many processors the build and the tests may keep busy: nproc, lowered to
# the container's CPU quota when one is set (nproc counts the host's
# processors there, and a test run sized for them starves under the quota).
set -euo pipefail
count=$(nproc)
quota=0
if [ -r /sys/fs/cgroup/cpu.max ]; then
  read -r limit period < /sys/fs/cgroup/cpu.max
  if [ "$limit" != max ]; then quota=$(( (limit + period - 1) / period )); fi
elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
  limit=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
  period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
  if [ "$limit" -gt 0 ]; then quota=$(( (limit + period - 1) / period )); fi
fi
if [ "$quota" -gt 0 ] && [ "$quota" -lt "$count" ]; then count=$quota; fi
echo "$count"
