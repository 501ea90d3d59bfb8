#!/usr/bin/env bash
# The verifier's record where it cannot be written, and runs interrupted:
#   - a record in a missing folder, or under a file-size limit of 0, fails
#     before the first call with exit status 2, leaving no file;
#   - a final write that fails (the record's name taken by a folder) gives
#     exit status 2 and the whole record on standard error;
#   - SIGINT and SIGTERM stop a run with exit status 130 and 143, the last
#     line "interrupted after N calls: no record written", no record and no
#     temporary file.
# Each run that must stop is one of hours (the full exponent sweep): one that
# went on would never end the test.
#
# Usage: record_faults_test.sh WORK COMMAND...  (COMMAND: the verifier, after
# the cross-compiling emulator if any)
set -uo pipefail
work=$1
shift
verifier=("$@")
rm -rf -- "$work"
mkdir -p "$work"
# shellcheck source=test/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
long=(--sweep=exponent --threads=1)

# expect_refused NAME RECORD [ulimit -f BLOCKS]: exit status 2 before the
# plan.  The output comes through a pipe, which no file-size limit reaches.
expect_refused() {
  local name=$1 record=$2 limit=${3:-unlimited} status=0 output
  output=$( (ulimit -f "$limit" && exec "${verifier[@]}" "${long[@]}" --record="$record" 2>&1)) ||
    status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, want 2"
  [[ $output == "scalbf-exhaustive: cannot write $record: "* && $output != *$'\n'* ]] ||
    fail "$name: the run began, or said: $output"
}
expect_refused missing-folder "$work/missing/record.json"
expect_refused size-limit "$work/limited.json" 0
leftovers=$(find "$work" -name '.*.json.*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

mkdir "$work/taken.json"
status=0
"${verifier[@]}" --x=1.5 --rounding=nearest --stride=65537 --threads=1 \
  --record="$work/taken.json" >"$work/taken.out" 2>"$work/taken.err" || status=$?
[ "$status" -eq 2 ] || fail "final write: exit status $status, want 2"
grep -q "cannot write $work/taken.json: .*; the record follows" "$work/taken.err" &&
  grep -q '"format": "scalbf-exhaustive-record"' "$work/taken.err" &&
  grep -q '"passed": 65536' "$work/taken.err" ||
  fail "final write: standard error: $(head -c 600 "$work/taken.err")"

# Job control: a background job of a script would else ignore SIGINT.
set -m
for signal in INT TERM; do
  out=$work/$signal.out
  "${verifier[@]}" "${long[@]}" --record="$work/$signal.json" >"$out" 2>/dev/null &
  pid=$!
  # Signals are taken once the plan is printed; allow a busy machine time.
  for ((tries = 1200; tries > 0; tries--)); do
    grep -q ' calls on 1 threads$' "$out" && break
    sleep 0.5
  done
  kill "-$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  want=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$want" ] || fail "SIG$signal: exit status $status, want $want"
  last=$(tail -n 1 "$out")
  [[ $last =~ ^interrupted\ after\ [0-9]+\ calls:\ no\ record\ written$ ]] ||
    fail "SIG$signal: last line '$last'"
  [ ! -e "$work/$signal.json" ] || fail "SIG$signal: a record was written"
  leftovers=$(find "$work" -name ".$signal.json.*")
  [ -z "$leftovers" ] || fail "SIG$signal: temporary file left: $leftovers"
done

finish "record faults: every check passed"
