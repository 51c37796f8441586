#!/usr/bin/env bash
# scripts/build-progress FILTER: ./run's filter of the build's lines passes each line on as
# soon as it arrives, drops ninja's idle lines and says its notice once, first.
set -euo pipefail
filter="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Feeds one line, waits for it to come out (up to 10 s), and only then feeds the next.
mkfifo "$tmp/in"
"$filter" "the notice" <"$tmp/in" >"$tmp/out" &
filter_pid=$!
exec 3>"$tmp/in"
echo "ninja: Entering directory \`build/release'" >&3
echo "[1/2] Building CXX object a.cc.o" >&3
for _ in $(seq 100); do
  grep -q '^\[1/2\]' "$tmp/out" && break
  sleep 0.1
done
[ "$(cat "$tmp/out")" = $'the notice\n[1/2] Building CXX object a.cc.o' ] ||
  fail "the first line did not come out before the second went in: '$(cat "$tmp/out")'"
printf '[2/2] Linking CXX executable verezer-era' >&3 # the last line may lack its newline
exec 3>&-
wait "$filter_pid"
[ "$(cat "$tmp/out")" = $'the notice\n[1/2] Building CXX object a.cc.o\n[2/2] Linking CXX executable verezer-era' ] ||
  fail "the whole output: '$(cat "$tmp/out")'"

# A build with nothing to do prints nothing; a notice already said is not said again.
idle=$'ninja: Entering directory `build/release\'\nninja: no work to do.'
[ -z "$(printf '%s\n' "$idle" | "$filter" "the notice")" ] || fail "an idle build printed"
[ "$(printf '%s\n[1/1] Re-running CMake...\n' "$idle" | "$filter" "the notice" 1)" = "[1/1] Re-running CMake..." ] ||
  fail "a notice already said came again"

if [ "$failures" -eq 0 ]; then
  echo "1 passed, 0 failed"
else
  echo "0 passed, 1 failed"
  exit 1
fi
