#!/usr/bin/env bash
# The verifier on libraries under test that misbehave as no mismatch shows
# (hostile_library.cpp): each run ends with exit status 4 and a last line
# that says what the code under test did (for output, as much of it as had
# arrived; for a constructor that changes the floating-point control state,
# what it changed), naming the call for one that dies or sticks in a call, and
# leaves no record and no temporary file; a library that puts /dev/null
# over descriptors 3-10, and one whose call is slow but within the limit,
# even made twice, pass; no process that a library started is left once
# the run has ended; a run stuck in a call, or in loading the library, ends
# on SIGTERM within seconds with the interrupted line.  The call is named
# wherever it falls: in each rounding direction (a replay makes the calls of
# each line in its direction), in the last chunk of a run of several, on the
# run's last call, on the call that shows whether the routine's calls are
# seen, made before the others.
#
# Usage: hostile_libraries_test.sh WORK COMMAND... -- BEHAVIOUR=LIBRARY...
# (COMMAND: the verifier, after the cross-compiling emulator if any)
# Each run is ended, and fails, after SCALBF_RUN_SECONDS (default 60).
set -uo pipefail
work=$1
shift
verifier=()
while (($#)) && [ "$1" != -- ]; do verifier+=("$1"); shift; done
shift
declare -A library
for entry in "$@"; do library[${entry%%=*}]=${entry#*=}; done
rm -rf -- "$work"
mkdir -p "$work"
# shellcheck source=test/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

limit=${SCALBF_RUN_SECONDS:-60}

# A line at stride 65537: the libraries misbehave on its 16512th call.
line=(--x=1.5 --rounding=nearest --stride=65537 --threads=1)
call_in() { echo "x=0x3fc00000 \\(0x1\\.8p\\+0\\) fn=0x40804080 \\(0x1\\.0081p\\+2\\) $1"; }
call=$(call_in nearest)
declare -A expected=(
  [exit]="the routine ended the process with exit status 0 on $call"
  [underscore-exit]="the routine ended the process with exit status 0 on $call"
  [abort]="the routine aborted \(SIGABRT\) on $call"
  [crash]="the routine crashed with SIGSEGV on $call"
  [hang]="the routine did not return within 1s on $call"
  [spin]="the routine did not return within 1s on $call"
  [hang-with-flags-raised]="the routine did not return within 1s on $call, made again with the caller's flags raised"
  [output]='the routine wrote to standard output: "268435456 passed, 0 failed[^"]*"'
  [constructor-exit]="the library under test ended the process with exit status 0 while it was loaded"
  [constructor-crash]="the library under test crashed with SIGSEGV while it was loaded"
  [constructor-hang]="the library under test was not loaded within 1s"
  [constructor-rounding-downward]="the library under test left the floating-point control state changed when it was loaded: rounding changed(, x87 rounding changed)?"
  [null-descriptors-hang]="the routine did not return within 1s on $call"
  [fork-child]="the code under test left a process behind: pid [0-9]+, still running"
  [fork-crash]="the code under test left a process behind: pid [0-9]+, which crashed with SIGSEGV"
  [fork-copy]="a copy of the checking process that the code under test forked \(pid [0-9]+\) went on with its checks"
  [term-parent]="the code under test sent SIGTERM to the checking process's parent"
  [stop-parent]="the code under test stopped the checking process's parent with SIGSTOP"
  [kill-parent]="the code under test killed the checking process's parent with SIGKILL"
  [term-grandparent]="the code under test sent SIGTERM to the verifier"
  [stop-self]="the checking process was stopped by SIGSTOP on $call"
  [cpu-limit]="the code under test lowered the checking process's CPU time limit: it was killed by SIGXCPU after [0-9.]+ s of CPU time, short of the limit it was started with \((none|[0-9hms]+)\)"
  [daemon]="the code under test left a process behind: pid [0-9]+, still running"
  [constructor-output]='the library under test wrote to standard output while it was loaded: "268435456 passed, 0 failed[^"]*"'
  # These pass.
  [null-descriptors]=""
  [slow]=""
)
# A process that leaves the process group and outlives its parent reaches
# only a subreaper, which qemu-user does not let a program be.
if [[ ${verifier[0]##*/} == qemu-* ]]; then
  unset 'expected[daemon]'
  echo "not checked under an emulator: a daemon that the library starts"
fi
# expect_stopped NAME BEHAVIOUR LAST [OPTION]...: the verifier with
# BEHAVIOUR's library on OPTIONS (the line above if none), in the
# environment as it is, ends with exit status 4, the last line "stopped
# after N calls: LAST: no record written", no record and no process the
# library started; with LAST empty, it passes, with its record.
expect_stopped() {
  local name=$1 behaviour=$2 want=$3 status last state
  shift 3
  (($#)) || set -- "${line[@]}"
  local record=$work/$name.json child_id=$work/$name.child
  # A short call limit where the library sticks; the default elsewhere, so
  # that a busy machine never stops an honest load or chunk.
  local -a timeout=()
  [[ $behaviour != *hang* && $behaviour != spin ]] || timeout=(--timeout=1)
  [[ $behaviour != slow ]] || timeout=(--timeout=3)
  # Standard output through a pipe, which a process left holding it would
  # keep open: a run that does not end, or leaves its pipe open, fails
  # within the limit.
  SCALBF_CHILD_ID=$child_id bounded "$limit" "${verifier[@]}" \
    --library="${library[$behaviour]}" "$@" "${timeout[@]}" --record="$record" \
    2>"$work/$name.err" | timeout $((limit + 30)) cat >"$work/$name.out"
  status=${PIPESTATUS[0]}
  last=$(tail -n 1 "$work/$name.out")
  if [ -z "$want" ]; then
    [ "$status" -eq 0 ] || fail "$name: exit status $status, want 0"
    [[ $last == "65536 passed, 0 failed" ]] || fail "$name: last line '$last'"
    [ -e "$record" ] || fail "$name: no record was written"
    return
  fi
  [ "$status" -eq 4 ] || fail "$name: exit status $status, want 4"
  [[ $last =~ ^stopped\ after\ [0-9]+\ calls:\ ${want}:\ no\ record\ written$ ]] ||
    fail "$name: last line '$last'"
  [ ! -e "$record" ] || fail "$name: a record was written"
  # Ended: gone, or a zombie that init has yet to reap (under an emulator,
  # which takes no subreaper).
  if [ -e "$child_id" ]; then
    state=$(sed 's/.*) //' "/proc/$(cat "$child_id")/stat" 2>/dev/null | cut -d ' ' -f 1)
    [[ -z $state || $state == Z ]] || fail "$name: its child is still there"
  elif [[ $behaviour == fork-child || $behaviour == fork-crash || $behaviour == daemon ]]; then
    fail "$name: no child was started"
  fi
}
for behaviour in "${!expected[@]}"; do
  expect_stopped "$behaviour" "$behaviour" "${expected[$behaviour]}"
done

# The library crashes on its call in one rounding direction alone, in a run
# of the line in each direction, one chunk that begins rounding to nearest:
# the replay must make each call in its line's direction to find it.  Then
# in four lines of 260111 calls at stride 16512 on two threads, where the
# call is the 65537th of each line and towardzero's lies in the last of four
# chunks: a crash and a hang there.  Output on the run's last call (fn =
# 0xffffffff of the line at stride 65537).
for direction in nearest upward downward towardzero; do
  SCALBF_HOSTILE_ROUNDING=$direction expect_stopped "crash-in-$direction" crash \
    "the routine crashed with SIGSEGV on $(call_in "$direction")" \
    --x=1.5 --rounding=all --stride=65537 --threads=1
done
lines=(--x=1.5 --rounding=all --stride=16512 --threads=2)
SCALBF_HOSTILE_ROUNDING=towardzero expect_stopped crash-in-last-chunk crash \
  "the routine crashed with SIGSEGV on $(call_in towardzero)" "${lines[@]}"
SCALBF_HOSTILE_ROUNDING=towardzero expect_stopped hang-in-last-chunk hang \
  "the routine did not return within 1s on $(call_in towardzero)" "${lines[@]}"
SCALBF_HOSTILE_FN=ffffffff expect_stopped output-on-last-call output "${expected[output]}"
probe='x=1, fn=4 nearest, the call that shows whether its calls are seen'
for case in 'crash:crashed with SIGSEGV' 'hang:did not return within 1s'; do
  behaviour=${case%%:*}
  SCALBF_HOSTILE_X=3f800000 SCALBF_HOSTILE_FN=40800000 expect_stopped "$behaviour-on-probe" \
    "$behaviour" "the routine ${case#*:} on $probe" --sweep=call "${line[@]}"
done
leftovers=$(find "$work" -name '.*.json.*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

# SIGTERM ends a run stuck in a call, or in loading the library, at once:
# sent once the library says it hangs. The call limit is far off: the
# signal alone ends the run.
for behaviour in hang null-descriptors-hang constructor-hang; do
  out=$work/term-$behaviour.out hanging=$work/hanging-$behaviour
  rm -f "$hanging"
  SCALBF_HANGING=$hanging "${verifier[@]}" --library="${library[$behaviour]}" "${line[@]}" \
    --timeout=3600 --record="$work/term-$behaviour.json" >"$out" 2>/dev/null &
  pid=$!
  for ((tries = limit * 2; tries > 0; tries--)); do
    [ -s "$hanging" ] || ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.5
  done
  [ -s "$hanging" ] || fail "$behaviour: the library never said it hangs"
  kill -TERM "$pid"
  # Within seconds, even on a busy machine.
  for ((tries = 100; tries > 0; tries--)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$behaviour: SIGTERM did not end the run within 10 s"
    kill -KILL "$pid"
  fi
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 143 ] || fail "$behaviour: SIGTERM: exit status $status, want 143"
  last=$(tail -n 1 "$out")
  [[ $last =~ ^interrupted\ after\ 0\ calls:\ no\ record\ written$ ]] ||
    fail "$behaviour: SIGTERM: last line '$last'"
  leftovers=$(find "$work" -name ".term-$behaviour.json*")
  [ -z "$leftovers" ] || fail "$behaviour: SIGTERM: files left: $leftovers"
done

finish "hostile libraries: every check passed"
