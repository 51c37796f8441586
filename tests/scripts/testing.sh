# shellcheck shell=bash
# Sourced by the tests of the repository's scripts: $tmp, a temp dir removed at exit; fail
# MESSAGE counts a failure; finish reports and ends the test, failed if any case was.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -eq 0 ]; then
    echo "1 passed, 0 failed"
  else
    echo "0 passed, 1 failed"
    exit 1
  fi
}
