#!/usr/bin/env bash
# Start-up cost of the tool as scripts see it: whole processes of `verezer-era -h` against
# `/bin/true`, and `./run -h` with nothing to install or build against the binary it runs,
# RUNS of each (default 50) interleaved in one run, each timed from fork to exit by this
# shell. Prints the median and mean of each, the tool's ratio to /bin/true and what ./run
# adds to the tool (medians).
#   bench/startup/run.sh [RUNS]    builds build/release/verezer-era first (./run);
#                                  RZ_VEREZER_ERA names another binary, and leaves ./run out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs="${1:-50}"
tool="${RZ_VEREZER_ERA:-$root/build/release/verezer-era}"
run=""  # ./run, timed when it runs this binary
[ -n "${RZ_VEREZER_ERA:-}" ] || run="$root/run"
[ -z "$run" ] || "$run" -h >/dev/null 2>&1 || true
[ -x "$tool" ] || { echo "startup: no binary at $tool" >&2; exit 1; }

export LC_ALL=C
times="$(mktemp)"
trap 'rm -f "$times"' EXIT
# Clock readings only inside the loop: no subshell between them and the process timed.
for ((i = 0; i < runs; i++)); do
  t0=$EPOCHREALTIME
  /bin/true
  t1=$EPOCHREALTIME
  "$tool" -h >/dev/null 2>&1 || true
  t2=$EPOCHREALTIME
  [ -z "$run" ] || "$run" -h >/dev/null 2>&1 || true
  t3=$EPOCHREALTIME
  echo "$t0 $t1 $t2 $t3" >>"$times"
done

stats() {  # stats FROM TO: "median mean" in microseconds, between columns FROM and TO
  awk -v a="$1" -v b="$2" '{printf "%d\n", ($b - $a) * 1e6}' "$times" | sort -n |
    awk '{v[NR] = $1; s += $1} END {printf "%d %d\n", v[int((NR + 1) / 2)], s / NR}'
}
read -r true_med true_mean < <(stats 1 2)
read -r tool_med tool_mean < <(stats 2 3)
printf '%-22s %8s %8s   (microseconds, %d runs each)\n' "" median mean "$runs"
printf '%-22s %8d %8d\n' "/bin/true" "$true_med" "$true_mean" "verezer-era -h" "$tool_med" "$tool_mean"
awk -v a="$tool_med" -v b="$true_med" 'BEGIN {printf "ratio %.2f\n", a / b}'
if [ -n "$run" ]; then
  read -r run_med run_mean < <(stats 3 4)
  printf '%-22s %8d %8d\n' "./run -h" "$run_med" "$run_mean"
  echo "./run adds $((run_med - tool_med)) microseconds to verezer-era -h (medians)"
fi
