#!/usr/bin/env bash
# Builds the gzip benchmark in a Release tree and runs it: 1 GiB of generated tar-like data,
# compressed by our writer and by pigz at 2 and 8 threads, and by gzip -6 on one thread.
#   bench/gzip/run.sh [--size=BYTES] [--threads=2,8] [--block=BYTES] [--in-flight=BLOCKS]
#                     [--repeat=N] [--dir=PATH]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${RZ_BENCH_BUILD:-$root/build/release-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRZ_BENCH=ON >/dev/null
ninja -C "$build" rz_bench_gzip
exec "$build/bench/gzip/rz_bench_gzip" "$@"
