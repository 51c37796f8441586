#!/usr/bin/env bash
# scripts/build-progress FILTER: ./run's filter of the build's lines passes each line on as
# soon as it arrives, drops ninja's idle and "explain" lines, says its notice once, first,
# and keeps up with a burst of lines.
set -euo pipefail
filter="$1"
. "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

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

# ninja's "explain" lines say there is work before any step has ended: they bring the
# notice, once, and are dropped.
explain=$'ninja explain: output out doesn\'t exist\nninja explain: out is dirty'
[ "$(printf '%s\n' "$explain" | "$filter" "the notice")" = "the notice" ] ||
  fail "explain lines did not bring the notice alone"
[ "$(printf '%s\n[1/1] HELD out\n' "$explain" | "$filter" "the notice" 1)" = "[1/1] HELD out" ] ||
  fail "explain lines passed, or a notice already said came again"

# The rate: a burst of compiler errors must not hold the build up. 500,000 lines within 5 s
# is the 100,000 lines/s asked of the filter; they take it under 1 s on a busy machine, and
# a loop that reads a byte a system call about half a minute.
lines=500000
start=$EPOCHREALTIME
passed="$(perl -e 'print "src/a.cc:$_:7: error: no matching function for call to f(int)\n" for 1..$ARGV[0]' "$lines" |
  timeout 5 "$filter" "the notice" | wc -l)" || true
elapsed="$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.2f", b - a}')"
[ "$passed" -eq $((lines + 1)) ] || fail "$((passed - 1)) of $lines lines passed in ${elapsed} s (limit 5 s)"

finish
