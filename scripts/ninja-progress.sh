# shellcheck shell=bash
# Sourced by ./run, by its path; a function and not a script, since every ./run would pay
# for a second bash's start.
#   ninja_progress DIR JOBS TARGET NOTICE [SAID]
# builds TARGET in the ninja build directory DIR, JOBS steps at a time, and shows it on
# standard error through scripts/build-progress (which see). Fails with ninja's status when
# the build fails, under the caller's pipefail. ninja writes a step's line to a pipe only
# when the step ends; its "explain" lines come as soon as it knows there is work, so NOTICE
# does not wait for the first step.
ninja_progress() {
  ninja -d explain -C "$1" -j "$2" "$3" 2>&1 |
    "${BASH_SOURCE[0]%/*}/build-progress" "$4" "${5:-}" >&2
}
