#!/usr/bin/env bash
# Start-up cost of the tool as scripts see it: whole processes of `verezer-era -h` against
# `/bin/true`, and `./run -h` with nothing to install or build against the binary it runs,
# with what ./run is made of: ninja's check that nothing changed, the package check
# (scripts/install-deps trusting its stamp, and asking dpkg, as after a package changed), the
# progress filter's start and one bash's. RUNS of each (default 50) are interleaved in one
# run, each timed from fork to exit by this shell. Prints the median and mean of each, the
# tool's ratio to /bin/true and what ./run adds to the tool (medians).
#   bench/startup/run.sh [RUNS [REF]]  builds build/release/verezer-era first (./run). With
#                                      REF, also times the ./run and scripts of that commit
#                                      over the same build tree, side by side.
# RZ_VEREZER_ERA names another binary, and leaves ./run and its parts out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs="${1:-50}"
ref="${2:-}"
tool="${RZ_VEREZER_ERA:-$root/build/release/verezer-era}"
run=""  # ./run, timed when it runs this binary
[ -n "${RZ_VEREZER_ERA:-}" ] || run="$root/run"
[ -z "$run" ] || "$run" -h >/dev/null 2>&1 || true
[ -x "$tool" ] || { echo "startup: no binary at $tool" >&2; exit 1; }

export LC_ALL=C
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# What is timed: a name and a function each, run in this order every round.
names=() steps=()
step() { names+=("$1"); steps+=("$2"); }
t_true() { /bin/true; }
t_tool() { "$tool" -h >/dev/null 2>&1 || true; }
step "/bin/true" t_true
step "verezer-era -h" t_tool
if [ -n "$run" ]; then
  t_run() { "$run" -h >/dev/null 2>&1 || true; }
  step "./run -h" t_run
  if [ -n "$ref" ]; then
    # The other commit's run and scripts, with this tree's build as their build/release.
    commit="$(git -C "$root" rev-parse --short "$ref")"
    ref_run="$root/build/bench-ref/$commit/startup"
    rm -rf "$ref_run"
    mkdir -p "$ref_run/build"
    git -C "$root" archive "$commit" run scripts | tar -x -C "$ref_run"
    ln -s "$root/build/release" "$ref_run/build/release"
    "$ref_run/run" -h >/dev/null 2>&1 || true
    t_ref() { "$ref_run/run" -h >/dev/null 2>&1 || true; }
    step "$commit ./run -h" t_ref
  fi
  # A copy of install-deps that cannot keep a stamp (its build is a file) asks dpkg each time.
  mkdir -p "$work/repo/scripts"
  cp "$root/scripts/install-deps" "$work/repo/scripts/"
  touch "$work/repo/build"
  t_ninja() { ninja -C "$root/build/release" verezer-era >/dev/null 2>&1 || true; }
  t_trusted() { "$root/scripts/install-deps" >/dev/null 2>&1 || true; }
  t_checking() { "$work/repo/scripts/install-deps" >/dev/null 2>&1 || true; }
  t_filter() { "$root/scripts/build-progress" notice </dev/null >/dev/null 2>&1 || true; }
  t_bash() { bash -c : || true; }
  step "  ninja's check" t_ninja
  step "  install-deps" t_trusted
  step "  install-deps, asking" t_checking
  step "  build-progress" t_filter
  step "  bash -c :" t_bash
fi

# Clock readings only around each step: no subshell between them and the process timed.
times="$work/times"
for ((i = 0; i < runs; i++)); do
  for s in "${!steps[@]}"; do
    t0=$EPOCHREALTIME
    "${steps[$s]}"
    t1=$EPOCHREALTIME
    echo "$s $t0 $t1" >>"$times"
  done
done

stats() {  # stats STEP: "median mean" in microseconds
  awk -v s="$1" '$1 == s {printf "%d\n", ($3 - $2) * 1e6}' "$times" | sort -n |
    awk '{v[NR] = $1; t += $1} END {printf "%d %d\n", v[int((NR + 1) / 2)], t / NR}'
}
declare -A median=()
printf '%-24s %8s %8s   (microseconds, %d runs each)\n' "" median mean "$runs"
for s in "${!steps[@]}"; do
  read -r med mean < <(stats "$s")
  median[$s]=$med
  printf '%-24s %8d %8d\n' "${names[$s]}" "$med" "$mean"
done
awk -v a="${median[1]}" -v b="${median[0]}" 'BEGIN {printf "ratio %.2f\n", a / b}'
if [ -n "$run" ]; then
  echo "./run adds $((median[2] - median[1])) microseconds to verezer-era -h (medians)"
  [ -z "$ref" ] || awk -v a="${median[2]}" -v b="${median[3]}" -v c="$commit" \
    'BEGIN {printf "./run -h over %s'"'"'s: %.3f (medians)\n", c, a / b}'
fi
