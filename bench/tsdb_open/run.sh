#!/usr/bin/env bash
# Times a series partition's Open over a sound index of 1,000,000 keys, with no tail and
# with 131,071 inserts after it, built from this tree and from another commit (default
# a253ae5) side by side: both programs run in turn ROUNDS times (default 7) over the same
# files, and the best and the median of each are printed with their ratio (this tree over
# the other). The other commit is extracted under build/bench-ref/ and gets this
# directory's program.
#   bench/tsdb_open/run.sh [REF]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ref="${1:-a253ae5}"
rounds="${ROUNDS:-7}"
jobs="${JOBS:-6}"
target=rz_tsdb_open_bench

build() {  # build SOURCE DIR
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRZ_BENCH=ON >/dev/null
  ninja -C "$2" -j "$jobs" "$target" >/dev/null
}

head_build="${RZ_BENCH_BUILD:-$root/build/bench}"
build "$root" "$head_build"

commit="$(git -C "$root" rev-parse --short "$ref")"
ref_src="$root/build/bench-ref/$commit/src"
if [ ! -d "$ref_src" ]; then
  mkdir -p "$ref_src"
  git -C "$root" archive "$commit" | tar -x -C "$ref_src"
fi
rm -rf "$ref_src/bench/tsdb_open"
cp -r "$root/bench/tsdb_open" "$ref_src/bench/tsdb_open"
grep -qx '  tsdb_open' "$ref_src/bench/CMakeLists.txt" ||
  sed -i 's/^rz_packages($/rz_packages(\n  tsdb_open/' "$ref_src/bench/CMakeLists.txt"
build "$ref_src" "$root/build/bench-ref/$commit/build"

bins=("$root/build/bench-ref/$commit/build/bench/tsdb_open/$target" \
      "$head_build/bench/tsdb_open/$target")
names=("$commit" "HEAD")
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for ((r = 1; r <= rounds; r++)); do
  for i in 0 1; do
    "${bins[$i]}" --benchmark_format=csv 2>/dev/null |
      awk -F, -v who="${names[$i]}" '/^"BM_/ { gsub(/"/, "", $1); print who, $1, $3 }' >>"$out"
  done
done
# Per benchmark: best and median (ms) of each build, and HEAD over the other.
sort -k2,2 -k1,1 -k3,3g "$out" | awk -v ref="$commit" '
  { t[$2, $1, ++n[$2, $1]] = $3; seen[$2] = 1 }
  function med(b, w,  k) { k = n[b, w]; return k % 2 ? t[b, w, (k + 1) / 2] : (t[b, w, k / 2] + t[b, w, k / 2 + 1]) / 2 }
  END {
    printf "%-28s %10s %10s %10s %10s %8s %8s\n", "benchmark (ms)", ref " best", "HEAD best", ref " med", "HEAD med", "best x", "med x"
    for (b in seen) {
      rb = t[b, ref, 1]; hb = t[b, "HEAD", 1]; rm = med(b, ref); hm = med(b, "HEAD")
      printf "%-28s %10.1f %10.1f %10.1f %10.1f %8.3f %8.3f\n", b, rb, hb, rm, hm, hb / rb, hm / rm
    }
  }'
