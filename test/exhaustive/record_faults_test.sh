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
#     standard error; so does a path that became a FIFO, a socket, a
#     symbolic link or a device node during the run (the run held on its
#     plan line, whose write waits on a full pipe, until the node is made),
#     where a regular file made there is replaced;
#   - a plan too large for a 3 GB address space ends with one line and exit
#     status 2;
#   - a record path that another run is writing is refused before the
#     first call, with exit status 2, naming that run, and the other run's
#     record is written all the same; the lock file that a killed run left
#     is taken over, and every lock file is gone when its run ends;
#   - every signal that ends a process by default (INT, TERM, HUP, QUIT,
#     USR1, USR2, PIPE, ALRM, XCPU) stops a run with exit status 128 + the
#     signal's number on the verifier's target, the last line "interrupted
#     after N calls: no record written", no record and no temporary file;
#   - with --signal-at=LIBRARY (signal_at.cpp, preloaded), SIGTERM at each
#     step of the record's write: at its reservation the run stops with no
#     record; once the calls are checked, at the write, its fsync, just
#     before and just after the rename, the record is written whole and the
#     run says so, with exit status 143.
# Each run that must stop is one of hours (the full exponent sweep); each
# run is ended, and fails, after SCALBF_RUN_SECONDS (default 60).
#
# Usage: record_faults_test.sh WORK [--signal-at=LIBRARY] SIGNAL-NUMBERS... -- COMMAND...
# (SIGNAL-NUMBERS: scalbf-signal-numbers, and COMMAND the verifier, each
# after the cross-compiling emulator if any)
set -uo pipefail
work=$1
shift
signal_at=
if [[ ${1-} == --signal-at=* ]]; then
  signal_at=${1#--signal-at=}
  shift
fi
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
limit=${SCALBF_RUN_SECONDS:-60}

# expect_refused NAME RECORD [ulimit -f BLOCKS]: exit status 2 before the
# plan.  The output comes through a pipe, which no file-size limit reaches.
expect_refused() {
  local name=$1 record=$2 blocks=${3:-unlimited} status=0 output
  output=$( (ulimit -f "$blocks" && exec timeout -k 5 "$limit" "${verifier[@]}" "${long[@]}" \
    --record="$record" 2>&1)) || status=$?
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
  output=$( (ulimit -v 3000000 && exec timeout -k 5 "$limit" "${verifier[@]}" \
    --fn=-16777216..16777216 2>&1)) || status=$?
  [ "$status" -eq 2 ] && [[ $output == "scalbf-exhaustive: out of memory: "* && $output != *$'\n'* ]] ||
    fail "a plan too large for memory: status $status, $output"
fi

# The record's name taken by a folder while the run was stopped: its last
# calls checked, the supervisor writes the record and the rename fails.
out=$work/taken.out
"${verifier[@]}" --x=1.5 --rounding=nearest --stride=257 --threads=1 \
  --record="$work/taken.json" >"$out" 2>"$work/taken.err" &
pid=$!
for ((tries = limit * 20; tries > 0; tries--)); do
  grep -qE ' calls on 1 threads?$' "$out" && break
  sleep 0.05
done
kill -STOP "$pid"
mkdir "$work/taken.json"
kill -CONT "$pid"
status=0
await "$limit" "$pid" || status=$?
[ "$status" -eq 2 ] || fail "final write: exit status $status, want 2"
grep -q "cannot write $work/taken.json: .*; the record follows" "$work/taken.err" &&
  grep -q '"format": "scalbf-exhaustive-record"' "$work/taken.err" &&
  grep -q '"passed": 16711936' "$work/taken.err" ||
  fail "final write: standard error: $(head -c 600 "$work/taken.err")"

# A node made at the record's path during the run, once the path was
# checked and the temporary file made: the run's plan line waits on a pipe
# filled beforehand until the node is there.  Each kind but a regular file
# is refused at the rename, with the record on standard error.
make_node() {
  case $1 in
    fifo) mkfifo "$2" ;;
    socket) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$2" ;;
    symbolic-link) ln -s "$work/elsewhere.json" "$2" ;;
    device) mknod "$2" c 1 3 ;;
    regular) echo "an older record" >"$2" ;;
  esac
}
node_kinds=(fifo:-p socket:-S symbolic-link:-L regular:-f)
[ "$(id -u)" -ne 0 ] || node_kinds+=(device:-c)
for entry in "${node_kinds[@]}"; do
  kind=${entry%%:*} test_kind=${entry#*:}
  record=$work/made-$kind.json pipe=$work/made-$kind.pipe out=$work/made-$kind.out
  mkfifo "$pipe"
  exec 3<>"$pipe"
  python3 -c '
import errno, fcntl, os
fcntl.fcntl(3, fcntl.F_SETFL, fcntl.fcntl(3, fcntl.F_GETFL) | os.O_NONBLOCK)
try:
    while True:
        os.write(3, b"\n" * 512)
except BlockingIOError:
    pass'
  "${verifier[@]}" --x=1.5 --rounding=nearest --stride=65537 --threads=1 --record="$record" \
    >"$pipe" 2>"$work/made-$kind.err" 3>&- &
  pid=$!
  for ((tries = limit * 10; tries > 0; tries--)); do
    compgen -G "$work/.made-$kind.json.??????" >/dev/null && break
    sleep 0.1
  done
  make_node "$kind" "$record"
  # The pipe drained, by a reader that holds it from the start (a pipe
  # left with no reader would end the run with SIGPIPE): its filler, then
  # the run's output, to its end.
  exec 4<"$pipe"
  cat <&4 >"$out" 3>&- 4<&- &
  reader=$!
  exec 3>&- 4<&-
  status=0
  await "$limit" "$pid" || status=$?
  await "$limit" "$reader" || fail "$kind made at the path: the run's output never ended"
  if [ "$kind" = regular ]; then
    [ "$status" -eq 0 ] && grep -q '"passed": 65536' "$record" ||
      fail "a regular file made at the path: exit status $status, or it was not replaced"
  else
    [ "$status" -eq 2 ] || fail "$kind made at the path: exit status $status, want 2"
    grep -q "cannot write $record: it is a.*; the record follows" "$work/made-$kind.err" &&
      grep -q '"passed": 65536' "$work/made-$kind.err" ||
      fail "$kind made at the path: standard error: $(head -c 600 "$work/made-$kind.err")"
    test "$test_kind" "$record" || fail "$kind made at the path: it was replaced"
  fi
  leftovers=$(find "$work" -name ".made-$kind.json.*")
  [ -z "$leftovers" ] || fail "$kind made at the path: temporary file left: $leftovers"
done

# SIGTERM at each step of the record's write (natively: the preloaded
# library is built for this machine).
if [ -n "$signal_at" ]; then
  for step in reserve write sync rename renamed; do
    record=$work/at-$step.json out=$work/at-$step.out
    status=0
    LD_PRELOAD=$signal_at SCALBF_SIGNAL_AT=$step bounded "$limit" "${verifier[@]}" \
      --x=1.5 --rounding=nearest --stride=65537 --threads=1 --record="$record" \
      >"$out" 2>"$work/at-$step.err" || status=$?
    last=$(tail -n 1 "$out")
    [ "$status" -eq 143 ] || fail "SIGTERM at $step: exit status $status, want 143"
    if [ "$step" = reserve ]; then
      [[ $last =~ ^interrupted\ after\ [0-9]+\ calls:\ no\ record\ written$ ]] &&
        [ ! -e "$record" ] || fail "SIGTERM at $step: last line '$last', or a record was written"
    else
      [ "$last" = "interrupted after 65536 calls, every one checked: the record was written to $record" ] &&
        grep -q '"passed": 65536' "$record" || fail "SIGTERM at $step: last line '$last', or no record"
    fi
    leftovers=$(find "$work" -name ".at-$step.json.*")
    [ -z "$leftovers" ] || fail "SIGTERM at $step: temporary file left: $leftovers"
  done
fi


# Two runs, one record: the second is refused while the first, stopped
# after its plan, holds the path; the first then writes its record.
out=$work/first.out
"${verifier[@]}" --x=1.5 --rounding=nearest --stride=257 --threads=1 \
  --record="$work/shared.json" >"$out" 2>"$work/first.err" &
pid=$!
for ((tries = limit * 20; tries > 0; tries--)); do
  grep -qE ' calls on 1 threads?$' "$out" && break
  sleep 0.05
done
kill -STOP "$pid"
status=0
output=$(timeout -k 5 "$limit" "${verifier[@]}" --x=1.5 --rounding=nearest --stride=65537 --threads=1 \
  --record="$work/shared.json" 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "second run of one record: exit status $status, want 2"
[[ $output == "scalbf-exhaustive: cannot write $work/shared.json: another run (pid "*") is writing it" ]] ||
  fail "second run of one record: $output"
kill -CONT "$pid"
status=0
await "$limit" "$pid" || status=$?
[ "$status" -eq 0 ] && grep -q '"passed": 16711936' "$work/shared.json" ||
  fail "first run of one record: exit status $status, record: $(head -c 300 "$work/shared.json")"
# A lock file that a killed run left holds no lock.
: >"$work/.stale.json.lock"
status=0
timeout -k 5 "$limit" "${verifier[@]}" --x=1.5 --rounding=nearest --stride=65537 --threads=1 \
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
  for ((tries = limit * 2; tries > 0; tries--)); do
    grep -qE ' calls on 1 threads?$' "$out" && break
    sleep 0.5
  done
  kill "-$signal" "$pid"
  status=0
  await "$limit" "$pid" || status=$?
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
