#!/usr/bin/env bash
# scripts/ninja-progress.sh FILE: the build ./run runs (ninja_progress) says that it builds
# as soon as ninja finds work, before the first step ends; a build with nothing to do prints
# nothing; a failed build fails. A real ninja builds a tiny build.ninja in a temp dir.
set -euo pipefail
. "$1"
. "$(dirname "${BASH_SOURCE[0]}")/testing.sh"
trap 'touch "$tmp/go"; rm -rf "$tmp"' EXIT  # the held step ends too

# The step holds until the test lets it go (at most 30 s), so it runs for as long as the
# test watches for the notice.
cat >"$tmp/build.ninja" <<'NINJA'
rule held
  command = for i in $$(seq 300); do [ -e go ] && break; sleep 0.1; done; touch $out
  description = HELD $out
build out: held
rule broken
  command = echo "broken: this step fails"; false
build never: broken
NINJA

ninja_progress "$tmp" 1 out "the notice" >"$tmp/stdout" 2>"$tmp/stderr" &
build_pid=$!
for _ in $(seq 100); do
  grep -q "the notice" "$tmp/stderr" && break
  sleep 0.1
done
if [ -e "$tmp/out" ]; then
  fail "the step ended before the test saw the notice"
elif ! grep -q "the notice" "$tmp/stderr"; then
  fail "no notice within 10 s while the first step ran: '$(cat "$tmp/stderr")'"
fi
touch "$tmp/go"
wait "$build_pid" || fail "the build failed: $(cat "$tmp/stderr")"
[ "$(cat "$tmp/stderr")" = $'the notice\n[1/1] HELD out' ] || fail "the build said: '$(cat "$tmp/stderr")'"
[ ! -s "$tmp/stdout" ] || fail "the build wrote to standard output: '$(cat "$tmp/stdout")'"

# Built already: nothing to do, and nothing said, on either stream.
out="$(ninja_progress "$tmp" 1 out "the notice" 2>&1)" || fail "a build with nothing to do failed"
[ -z "$out" ] || fail "a build with nothing to do printed: '$out'"

# A failed step: the build fails, and its output follows the notice.
status=0
out="$(ninja_progress "$tmp" 1 never "the notice" 2>&1)" || status=$?
[ "$status" -ne 0 ] || fail "a failed build succeeded"
[ "$(head -n 1 <<<"$out")" = "the notice" ] && grep -q "^broken: this step fails" <<<"$out" ||
  fail "a failed build said: '$out'"

finish
