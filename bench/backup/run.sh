#!/usr/bin/env bash
# Builds the backup benchmark and the tool in a Release tree and runs it: one shard of
# 1 GiB backed up at 2 and 8 cores against pigz on the same stream, and restored against
# gzip -dc into a socket.
#   bench/backup/run.sh [--size=BYTES] [--threads=2,8]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${RZ_BENCH_BUILD:-$root/build/release-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRZ_BENCH=ON >/dev/null
ninja -C "$build" rz_bench_backup verezer-era
RZ_VEREZER_ERA="$build/verezer-era" exec "$build/bench/backup/rz_bench_backup" "$@"
