# shellcheck shell=bash
# For the tests written in shell: `fail MESSAGE` counts a failed check and
# says what failed, and the test goes on to its other checks; `finish [TEXT]`
# ends it, with exit status 1 if any check failed, else printing TEXT;
# `bounded SECONDS COMMAND...` runs COMMAND with its status, but ends it with
# SIGTERM after SECONDS (SIGKILL 5 s later), with status 124 and a line
# saying so: a run that never stops fails the test in seconds.
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
finish() {
  ((failures == 0)) || { echo "$failures checks failed"; exit 1; }
  [ -z "${1-}" ] || echo "$1"
}
bounded() {
  local seconds=$1 status=0
  shift
  timeout -k 5 "$seconds" "$@" || status=$?
  ((status != 124)) || echo "TIMED OUT after $seconds s: $*" >&2
  return "$status"
}
# `await SECONDS PID` waits for the background job PID, with its status, but
# at most SECONDS: then it kills the job with SIGKILL, with status 124 and a
# line saying so.
await() {
  local seconds=$1 pid=$2 status=0 deadline=$((SECONDS + $1))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid"
    echo "TIMED OUT after $seconds s: process $pid" >&2
    return 124
  fi
  wait "$pid" || status=$?
  return "$status"
}
