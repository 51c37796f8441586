#!/usr/bin/env bash
# Builds the backup benchmark and the tool in a Release tree and runs it: one shard of
# 1 GiB backed up at 2 and 8 cores against pigz on the same stream, and restored against
# gzip -dc and pigz -dc into a socket; or, with --small, a full backup of that many shards
# of 12 bytes and its restore, for each count. --tools times other builds of the tool
# beside this one, in turn.
#   bench/backup/run.sh [--size=BYTES] [--threads=2,8] [--small=SHARDS[,SHARDS...]]
#                       [--repeat=N] [--tools=PATH[,PATH...]]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${RZ_BENCH_BUILD:-$root/build/release-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRZ_BENCH=ON >/dev/null
ninja -C "$build" rz_bench_backup verezer-era
RZ_VEREZER_ERA="$build/verezer-era" exec "$build/bench/backup/rz_bench_backup" "$@"
