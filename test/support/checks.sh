# shellcheck shell=bash
# For the tests written in shell: `fail MESSAGE` counts a failed check and
# says what failed, and the test goes on to its other checks; `finish [TEXT]`
# ends it, with exit status 1 if any check failed, else printing TEXT.
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
finish() {
  ((failures == 0)) || { echo "$failures checks failed"; exit 1; }
  [ -z "${1-}" ] || echo "$1"
}
