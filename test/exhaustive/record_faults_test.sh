#!/usr/bin/env bash
# The verifier's record where it cannot be written, and runs interrupted:
#   - a record in a missing folder, under a file-size limit of 0, at a path
#     that is no regular file (a folder, a FIFO, a socket, a device node as
#     root), a name ending in a slash, a name too long for the temporary
#     file, and another user's file in a sticky folder (as root, the run
#     made as nobody) fails before the first call with exit status 2,
#     leaving no file and replacing nothing;
#   - a final write that fails (the record's name taken by a folder while
#     the run was stopped) gives exit status 2 and the whole record on
#     standard error;
#   - a plan too large for a 3 GB address space ends with one line and exit
#     status 2;
#   - a record path that another run is writing is refused before the
#     first call, with exit status 2, naming that run, and the other run's
#     record is written all the same; the lock file that a killed run left
#     is taken over, and every lock file is gone when its run ends;
#   - every signal that ends a process by default (INT, TERM, HUP, QUIT,
#     USR1, USR2, PIPE, ALRM, XCPU) stops a run with exit status 128 + the
#     signal's number on the verifier's target, the last line "interrupted
#     after N calls: no record written", no record and no temporary file.
# Each run that must stop is one of hours (the full exponent sweep): one that
# went on would never end the test.
#
# Usage: record_faults_test.sh WORK SIGNAL-NUMBERS... -- COMMAND...
# (SIGNAL-NUMBERS: scalbf-signal-numbers, and COMMAND the verifier, each
# after the cross-compiling emulator if any)
set -uo pipefail
work=$1
shift
signal_numbers=()
while (($#)) && [ "$1" != -- ]; do signal_numbers+=("$1"); shift; done
shift
verifier=("$@")
declare -A target_signal
while read -r name number; do target_signal[$name]=$number; done < <("${signal_numbers[@]}")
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
mkdir "$work/folder.json"
expect_refused folder "$work/folder.json"
expect_refused slash "$work/folder.json/"
mkfifo "$work/fifo.json"
expect_refused fifo "$work/fifo.json"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/socket.json"
expect_refused socket "$work/socket.json"
ln -s "$work/elsewhere.json" "$work/link.json"
expect_refused symbolic-link "$work/link.json"
expect_refused long-name "$work/$(printf 'n%.0s' {1..250})"
[ -p "$work/fifo.json" ] && [ -S "$work/socket.json" ] && [ -d "$work/folder.json" ] &&
  [ -L "$work/link.json" ] && [ ! -e "$work/elsewhere.json" ] || fail "a refused path was replaced"
if [ "$(id -u)" -eq 0 ]; then
  mknod "$work/null" c 1 3
  expect_refused device "$work/null"
  [ -c "$work/null" ] || fail "the device node was replaced"
  # Another user's file in a sticky folder: only its owner may replace it.
  if command -v setpriv >/dev/null && setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "${verifier[@]}" --help >/dev/null 2>&1; then
    mkdir -m 1777 "$work/sticky"
    echo "root's" >"$work/sticky/taken.json"
    verifier=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${verifier[@]}")
    expect_refused sticky "$work/sticky/taken.json"
    verifier=("${verifier[@]:4}")
    [ "$(cat "$work/sticky/taken.json")" = "root's" ] || fail "another user's file was replaced"
  else
    echo "not checked: another user's file in a sticky folder (nobody cannot run the verifier here)"
  fi
else
  echo "not checked, as only root may: a device node, and another user's file in a sticky folder"
fi
leftovers=$(find "$work" -name '.*.json.*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

# A plan too large for memory: one line and exit status 2. Natively only:
# an emulator reserves address space of its own, which the limit takes.
if [[ ${verifier[0]##*/} != qemu-* ]]; then
  status=0
  output=$( (ulimit -v 3000000 && exec "${verifier[@]}" --fn=-16777216..16777216 2>&1)) || status=$?
  [ "$status" -eq 2 ] && [[ $output == "scalbf-exhaustive: out of memory: "* && $output != *$'\n'* ]] ||
    fail "a plan too large for memory: status $status, $output"
fi

# The record's name taken by a folder while the run was stopped: its last
# calls checked, the supervisor writes the record and the rename fails.
out=$work/taken.out
"${verifier[@]}" --x=1.5 --rounding=nearest --stride=257 --threads=1 \
  --record="$work/taken.json" >"$out" 2>"$work/taken.err" &
pid=$!
for ((tries = 1200; tries > 0; tries--)); do
  grep -qE ' calls on 1 threads?$' "$out" && break
  sleep 0.05
done
kill -STOP "$pid"
mkdir "$work/taken.json"
kill -CONT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 2 ] || fail "final write: exit status $status, want 2"
grep -q "cannot write $work/taken.json: .*; the record follows" "$work/taken.err" &&
  grep -q '"format": "scalbf-exhaustive-record"' "$work/taken.err" &&
  grep -q '"passed": 16711936' "$work/taken.err" ||
  fail "final write: standard error: $(head -c 600 "$work/taken.err")"

# Two runs, one record: the second is refused while the first, stopped
# after its plan, holds the path; the first then writes its record.
out=$work/first.out
"${verifier[@]}" --x=1.5 --rounding=nearest --stride=257 --threads=1 \
  --record="$work/shared.json" >"$out" 2>"$work/first.err" &
pid=$!
for ((tries = 1200; tries > 0; tries--)); do
  grep -qE ' calls on 1 threads?$' "$out" && break
  sleep 0.05
done
kill -STOP "$pid"
status=0
output=$(timeout -k 5 120 "${verifier[@]}" --x=1.5 --rounding=nearest --stride=65537 --threads=1 \
  --record="$work/shared.json" 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "second run of one record: exit status $status, want 2"
[[ $output == "scalbf-exhaustive: cannot write $work/shared.json: another run (pid "*") is writing it" ]] ||
  fail "second run of one record: $output"
kill -CONT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] && grep -q '"passed": 16711936' "$work/shared.json" ||
  fail "first run of one record: exit status $status, record: $(head -c 300 "$work/shared.json")"
# A lock file that a killed run left holds no lock.
: >"$work/.stale.json.lock"
status=0
timeout -k 5 120 "${verifier[@]}" --x=1.5 --rounding=nearest --stride=65537 --threads=1 \
  --record="$work/stale.json" >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] && [ -s "$work/stale.json" ] || fail "a stale lock file: exit status $status"
leftovers=$(find "$work" -name '.*.lock')
[ -z "$leftovers" ] || fail "lock files left: $leftovers"
# Job control: a background job of a script would else ignore SIGINT.
set -m
for signal in INT TERM HUP QUIT USR1 USR2 PIPE ALRM XCPU; do
  out=$work/$signal.out
  "${verifier[@]}" "${long[@]}" --record="$work/$signal.json" >"$out" 2>/dev/null &
  pid=$!
  # Signals are taken once the plan is printed; allow a busy machine time.
  for ((tries = 1200; tries > 0; tries--)); do
    grep -qE ' calls on 1 threads?$' "$out" && break
    sleep 0.5
  done
  kill "-$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  want=$((128 + ${target_signal[$signal]:-0}))
  [ "$status" -eq "$want" ] || fail "SIG$signal: exit status $status, want $want"
  last=$(tail -n 1 "$out")
  [[ $last =~ ^interrupted\ after\ [0-9]+\ calls:\ no\ record\ written$ ]] ||
    fail "SIG$signal: last line '$last'"
  [ ! -e "$work/$signal.json" ] || fail "SIG$signal: a record was written"
  leftovers=$(find "$work" -name ".$signal.json.*")
  [ -z "$leftovers" ] || fail "SIG$signal: temporary file left: $leftovers"
done

finish "record faults: every check passed"
