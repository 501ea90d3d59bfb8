#!/usr/bin/env bash
# The pipeline's scripts against stand-ins for Slurm's commands and for the
# verifier: what submit.sh hands to sbatch, one argument each, and keeps in
# DIR; what it asks the cluster and each submission it refuses (status 2, one
# message, nothing submitted); the merge job's verdict for each outcome of
# merge, with a resubmission command that submits the same again; and a
# task's record after its verifier passed, failed, could not run or was
# killed.
#
# Usage: submit_test.sh SUBMIT WORK
set -euo pipefail
submit=$1 work=$2
slurm_scripts=$(cd "$(dirname "$submit")" && pwd)
rm -rf -- "$work"
mkdir -p "$work/bin"
# shellcheck source=test/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

# The stand-ins append one line per call to calls.log, arguments separated
# by '|'. sbatch answers job ids 11, then 12 with a cluster name, unless
# SBATCH_REFUSES names the call that fails. scontrol reports MAX_ARRAY_SIZE
# (1001), sinfo one line per node of NODE_CPUS ("4 16 8"), and squeue prints
# QUEUED and exits with QUEUE_STATUS.
cat >"$work/bin/sbatch" <<'EOF'
#!/usr/bin/env bash
log=$(dirname "$0")/../calls.log
(IFS='|'; echo "sbatch|$*") >>"$log"
call=$(grep -c '^sbatch' "$log")
[ "${SBATCH_REFUSES:-0}" != "$call" ] || { echo "sbatch: error: refused" >&2; exit 1; }
[ "$call" = 1 ] && echo 11 || echo "12;cluster"
EOF
cat >"$work/bin/scontrol" <<'EOF'
#!/usr/bin/env bash
(IFS='|'; echo "scontrol|$*") >>"$(dirname "$0")/../calls.log"
[ "$*" = "show config" ] || exit 1
printf '%s\n' "Configuration data as of 2024-01-01T00:00:00" "MailProg                = /bin/true" \
  "MaxArraySize            = ${MAX_ARRAY_SIZE:-1001}" "MaxJobCount             = 10000"
EOF
cat >"$work/bin/sinfo" <<'EOF'
#!/usr/bin/env bash
(IFS='|'; echo "sinfo|$*") >>"$(dirname "$0")/../calls.log"
printf '%s\n' ${NODE_CPUS:-4 16 8}
EOF
cat >"$work/bin/squeue" <<'EOF'
#!/usr/bin/env bash
(IFS='|'; echo "squeue|$*") >>"$(dirname "$0")/../calls.log"
[ -z "${QUEUED-}" ] || echo "$QUEUED"
exit "${QUEUE_STATUS:-0}"
EOF
cat >"$work/bin/scancel" <<'EOF'
#!/usr/bin/env bash
(IFS='|'; echo "scancel|$*") >>"$(dirname "$0")/../calls.log"
EOF
chmod +x "$work/bin"/*
export PATH=$work/bin:$PATH

verifier=$work/verifier
printf '#!/bin/sh\n' >"$verifier"
chmod +x "$verifier"
printf '' >"$work/not-executable"

# A records path with a space and shell syntax in it, and a verifier option
# with both, must reach sbatch unchanged. A merged.txt of an earlier
# submission goes before the merge job is queued.
records="$work/records; \$(exit 3) dir"
mkdir -p "$records"
echo "1 passed, 0 failed" >"$records/merged.txt"
: >"$work/calls.log"
# shellcheck disable=SC2016  # shell syntax that must reach sbatch as text
output=$("$submit" --verifier="$verifier" --shards=5 --records="$records" --throttle=2 \
  --cpus-per-task=3 --sbatch-option=--partition=long --sbatch-option=--time=1:00 \
  -- --x='1.5; $(exit 3)' --rounding=nearest 2>&1) || fail "a valid submission: $output"
[ "$output" = $'array 11\nmerge 12' ] || fail "printed '$output'"
expected="scontrol|show|config
sinfo|-h|-N|--partition=long|-o|%c
sbatch|--parsable|--requeue|--partition=long|--time=1:00|--job-name=scalbf-shards|--array=0-4%2|\
--cpus-per-task=3|--output=$records/shard-%a.log|$slurm_scripts/shard.sbatch|$verifier|$records|5|-|\
--x=1.5; \$(exit 3)|--rounding=nearest
sbatch|--parsable|--requeue|--partition=long|--time=1:00|--job-name=scalbf-merge|--dependency=afterany:11|\
--kill-on-invalid-dep=yes|--output=$records/merge.log|$slurm_scripts/merge.sbatch|$verifier|$records|11"
[ "$(cat "$work/calls.log")" = "$expected" ] ||
  fail "Slurm was called as"$'\n'"$(cat "$work/calls.log")"$'\n'"not"$'\n'"$expected"
[ ! -e "$records/merged.txt" ] || fail "the earlier merged.txt is still there"
[ "$(cat "$records/submit.jobs")" = $'11\n12' ] || fail "submit.jobs: $(cat "$records/submit.jobs")"
[ "$(cat "$records/submission")" = 11 ] || fail "submission: $(cat "$records/submission")"
expected_args="$slurm_scripts/submit.sh|--verifier=$verifier|--shards=5|--records=$records|\
--cpus-per-task=3|--throttle=2|--sbatch-option=--partition=long|--sbatch-option=--time=1:00|--|\
--x=1.5; \$(exit 3)|--rounding=nearest|"
[ "$(tr '\0' '|' <"$records/submit.args")" = "$expected_args" ] ||
  fail "submit.args: $(tr '\0' '|' <"$records/submit.args"), not $expected_args"

# Some shards of the run that array 7 started in DIR: its tasks and merge
# job belong to that run; the saved command line leaves --only out.
mkdir -p "$work/r"
echo 7 >"$work/r/submission"
: >"$work/calls.log"
"$submit" --verifier="$verifier" --shards=12 --records="$work/r" --only=3,7-9 >/dev/null ||
  fail "a submission of some shards"
grep -q '^sbatch|.*|--array=3,7-9|.*/shard.sbatch|[^|]*|[^|]*|12|7$' "$work/calls.log" &&
  grep -q '^sbatch|.*/merge.sbatch|[^|]*|[^|]*|7$' "$work/calls.log" &&
  [ "$(cat "$work/r/submission")" = 7 ] || fail "--only=3,7-9: $(cat "$work/calls.log")"
grep -q -- '--only' "$work/r/submit.args" && fail "submit.args keeps --only: $(tr '\0' ' ' <"$work/r/submit.args")"

# The merge job refused: the array is cancelled, status 1.
: >"$work/calls.log"
status=0
SBATCH_REFUSES=2 "$submit" --verifier="$verifier" --shards=2 --records="$work/r" \
  >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a refused merge job: status $status, want 1"
[ "$(tail -n 1 "$work/calls.log")" = "scancel|11" ] || fail "a refused merge job: $(cat "$work/calls.log")"

# The array refused: status 1, and the folders that submit.sh made for it
# are gone again; one that was there stays.
for records_dir in "$work/new/records" "$work/r"; do
  : >"$work/calls.log"
  status=0
  SBATCH_REFUSES=1 "$submit" --verifier="$verifier" --shards=2 --records="$records_dir" \
    >/dev/null 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "a refused array into $records_dir: status $status, want 1"
done
[ ! -e "$work/new" ] || fail "a refused array left $(find "$work/new")"
[ -d "$work/r" ] || fail "a refused array removed the existing $work/r"

# A folder whose last submission's jobs are queued or running is refused.
# squeue lists jobs by id: those whose output goes elsewhere are another
# cluster's, and a single id that it no longer knows has ended.
busy=$work/busy
mkdir -p "$busy"
printf '21\n22\n' >"$busy/submit.jobs"
queued="21_[3-4]  PENDING  $busy/shard-%a.log
21_2  RUNNING  $busy/shard-2.log
22  PENDING  $busy/merge.log"
: >"$work/calls.log"
status=0
stderr=$(QUEUED=$queued "$submit" --verifier="$verifier" --shards=5 --records="$busy" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 2 ] && [ "$stderr" = "submit.sh: --records '$busy' has jobs of its last submission \
queued or running (21_[3-4] PENDING, 21_2 RUNNING, 22 PENDING); let them end, or cancel them with: scancel 21 22" ] ||
  fail "a busy folder: status $status, '$stderr'"
grep -q "^squeue|-h|--jobs=21,22|" "$work/calls.log" && ! grep -q '^sbatch' "$work/calls.log" ||
  fail "a busy folder: $(cat "$work/calls.log")"
for case in "22  PENDING  /elsewhere/merge.log:0" "slurm_load_jobs error: Invalid job id specified:1"; do
  QUEUED=${case%:*} QUEUE_STATUS=${case##*:} "$submit" --verifier="$verifier" --shards=5 \
    --records="$busy" >/dev/null 2>&1 || fail "a folder whose jobs ended (squeue: ${case%:*})"
done
status=0
QUEUED="squeue: error: Unable to contact slurm controller" QUEUE_STATUS=1 \
  "$submit" --verifier="$verifier" --shards=5 --records="$busy" >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "squeue failing: status $status, want 1"

# refused MESSAGE ARGUMENT...: status 2, MESSAGE as the one line on standard
# error, and no call to sbatch. VARIABLE=VALUE arguments before the first
# option set a stand-in's answer.
refused() {
  local message=$1 status=0 stderr settings=()
  shift
  while [[ $1 == [A-Z]*=* ]]; do settings+=("$1"); shift; done
  : >"$work/calls.log"
  stderr=$(env "${settings[@]}" "$submit" "$@" 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 2 ] && [ "$stderr" = "submit.sh: $message" ] && ! grep -q '^sbatch' "$work/calls.log" ||
    fail "${settings[*]} $* -> status $status, '$stderr', calls: $(cat "$work/calls.log")"
}
ok=(--verifier="$verifier" --records="$work/r")
refused "invalid --shards '0' (want a positive integer)" "${ok[@]}" --shards=0
refused "invalid --shards '-3' (want a positive integer)" "${ok[@]}" --shards=-3
refused "invalid --shards '4x' (want a positive integer)" "${ok[@]}" --shards=4x
refused "invalid --shards '' (want a positive integer)" "${ok[@]}"
refused "--verifier=PATH is required" --records="$work/r" --shards=4
refused "--verifier '$work/missing' is not an executable file" --verifier="$work/missing" --records="$work/r" --shards=4
refused "--verifier '$work/not-executable' is not an executable file" --verifier="$work/not-executable" --records="$work/r" --shards=4
refused "--records=DIR is required" --verifier="$verifier" --shards=4
refused "--records '$work/r%j' must not contain '%'" --verifier="$verifier" --records="$work/r%j" --shards=4
refused "invalid --throttle '0'" "${ok[@]}" --shards=4 --throttle=0
refused "invalid --cpus-per-task 'all'" "${ok[@]}" --shards=4 --cpus-per-task=all
refused "--only is empty: give the shards to submit (e.g. --only=3,7-9)" "${ok[@]}" --shards=4 --only=
refused "--only item '4' is not within the shards 0-3" "${ok[@]}" --shards=4 --only=1,4
refused "--only item '3-1' runs backwards: write it 1-3" "${ok[@]}" --shards=4 --only=3-1
refused "--only adds shards to the run in --records '$work/new-run', which has none (no submission file): submit the whole run" \
  --verifier="$verifier" --records="$work/new-run" --shards=4 --only=1
[ ! -e "$work/new-run" ] || fail "a refused --only made $work/new-run"
refused "invalid --only item '01'" "${ok[@]}" --shards=4 --only=01
refused "invalid --only item ''" "${ok[@]}" --shards=4 --only=1,,2
refused "invalid --only item ''" "${ok[@]}" --shards=4 --only=1,
refused "--only lists shard 1 more than once" "${ok[@]}" --shards=4 --only=1,1
refused "--only lists shard 2 more than once" "${ok[@]}" --shards=9 --only=5,0-2,2-3
refused "--only lists shard 4 more than once" "${ok[@]}" --shards=9 --only=7,3-8,4
refused "--only lists shard 3 more than once" "${ok[@]}" --shards=9 --only=3-5,0,3
# Options that change what the array or the merge job is, under any name
# that sbatch reads as theirs.
for option in --array=0-9 --arr=0-7 --ar=1 -a0-7 --dependency=afterany:1 --dep=after:1 -d1 --wait -W \
  --wr=true; do
  status=0
  stderr=$("$submit" "${ok[@]}" --shards=4 --sbatch-option="$option" 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 2 ] && [[ $stderr == "submit.sh: --sbatch-option '$option' is set by submit.sh itself"* ]] ||
    fail "--sbatch-option=$option: status $status, '$stderr'"
done
for option in --cpus-per-task=8 --cpus=8 -c8; do
  refused "--sbatch-option '$option' is submit.sh's own: give --cpus-per-task=T to submit.sh, which checks it against the nodes and makes it the tasks' --threads" \
    "${ok[@]}" --shards=4 --sbatch-option="$option"
done
# Two submissions into one folder at once: the second is refused.
exec {held}>>"$work/r/submit.lock"
flock "$held"
refused "--records '$work/r' is taken by another submit.sh that is submitting into it now" "${ok[@]}" --shards=4
exec {held}>&-
refused "scalbf-exhaustive option '--shard=0/2' is set by submit.sh itself" "${ok[@]}" --shards=4 -- --shard=0/2
refused "scalbf-exhaustive option '--threads=8' is set by submit.sh itself" "${ok[@]}" --shards=4 -- --threads=8
refused "scalbf-exhaustive option '--record=x.json' is set by submit.sh itself" "${ok[@]}" --shards=4 -- --record=x.json
refused "unknown option '--shard=4' (see --help)" "${ok[@]}" --shard=4
# What the cluster allows: array indices below MaxArraySize, and CPUs that
# the largest node (of the partition asked for) has.
refused "--shards=1002 is more than the cluster's MaxArraySize, 1001: its array indices end at 1000; use at most 1001 shards" \
  "${ok[@]}" --shards=1002
refused "--shards=65 is more than the cluster's MaxArraySize, 64: its array indices end at 63; use at most 64 shards" \
  MAX_ARRAY_SIZE=64 "${ok[@]}" --shards=65
refused "this cluster runs no job arrays (MaxArraySize = 0)" MAX_ARRAY_SIZE=0 "${ok[@]}" --shards=1
refused "--cpus-per-task=17 is more than any node has: the largest has 16 CPUs" "${ok[@]}" --shards=4 --cpus-per-task=17
refused "--cpus-per-task=9 is more than any node of partition small has: the largest has 8 CPUs" \
  NODE_CPUS="8 2" "${ok[@]}" --shards=4 --cpus-per-task=9 --sbatch-option=-p --sbatch-option=small
grep -q '^sinfo|-h|-N|--partition=small|' "$work/calls.log" || fail "sinfo for partition small: $(cat "$work/calls.log")"
refused "--cpus-per-task=9 is more than any node of partition small has: the largest has 8 CPUs" \
  NODE_CPUS="8 2" "${ok[@]}" --shards=4 --cpus-per-task=9 --sbatch-option=--part=small
MAX_ARRAY_SIZE=64 "$submit" "${ok[@]}" --shards=64 --cpus-per-task=16 >/dev/null ||
  fail "64 shards of 16 CPUs where MaxArraySize is 64 and the largest node has 16 CPUs"

# The merge job, with a stand-in verifier whose merge prints MERGE_OUTPUT
# (standard output), MERGE_ERROR (standard error) and exits MERGE_STATUS.
cat >"$work/merging-verifier" <<'EOF'
#!/usr/bin/env bash
[ "$1" = merge ] || exit 64
[ -z "${MERGE_OUTPUT-}" ] || echo "$MERGE_OUTPUT"
[ -z "${MERGE_ERROR-}" ] || echo "$MERGE_ERROR" >&2
exit "$MERGE_STATUS"
EOF
chmod +x "$work/merging-verifier"
run=$work/run
: >"$work/calls.log"
"$submit" --verifier="$work/merging-verifier" --shards=10 --records="$run" --cpus-per-task=2 \
  --throttle=3 --sbatch-option=--partition=long -- --sweep=value >/dev/null || fail "the run to merge"
first_submission=$(grep '^sbatch' "$work/calls.log")
cp "$run/submit.args" "$work/first-submit.args"

# merge_job STATUS LAST-LINES [VARIABLE=VALUE...]: the merge job exits with
# STATUS and ends merged.txt (and its own output) with LAST-LINES, after what
# merge printed.
merge_job() {
  local want_status=$1 want=$2 status=0 output
  shift 2
  output=$(env "$@" bash "$slurm_scripts/merge.sbatch" "$work/merging-verifier" "$run" 11 2>&1) || status=$?
  local lines
  lines=$(wc -l <<<"$want")
  [ "$status" -eq "$want_status" ] && [ "$(tail -n "$lines" "$run/merged.txt")" = "$want" ] &&
    [ "$output" = "$(cat "$run/merged.txt")" ] && [ ! -e "$run/merged.txt.partial" ] ||
    fail "merge job for $*: status $status, want $want_status; merged.txt:"$'\n'"$(cat "$run/merged.txt")"$'\n'"want it to end"$'\n'"$want"
  for variable in MERGE_OUTPUT MERGE_ERROR; do
    for setting in "$@"; do
      if [[ $setting == $variable=?* ]] && ! grep -qxF -- "${setting#*=}" "$run/merged.txt"; then
        fail "merged.txt lacks merge's ${setting%%=*}"
      fi
    done
  done
}
quoted() { local line; line=$(printf '%q ' "$@"); echo "${line% }"; }
mapfile -d '' -t saved <"$run/submit.args"
resubmit_all=$(quoted "${saved[@]}")
resubmit_some=$(quoted "${saved[0]}" --only=1,5-7 "${saved[@]:1}")

merge_job 1 "verdict: incomplete: no shard wrote a record; submit the whole run again with:
$resubmit_all" MERGE_STATUS=0
# Where the tasks left an error, the verdict quotes the first, not the same
# command again.
printf 'exponent sweep: ...\n' >"$run/shard-10.log"
printf 'scalbf-exhaustive: --stride: Value 0 not in range [1 - 4294967296]\n' >"$run/shard-2.log"
printf 'scalbf-exhaustive: --stride: Value 0 not in range [1 - 4294967296]\n' >"$run/shard-1.log"
merge_job 1 "verdict: incomplete: no shard wrote a record; the first task's error, in shard-1.log: scalbf-exhaustive: --stride: Value 0 not in range [1 - 4294967296]" MERGE_STATUS=0
rm -f "$run"/shard-*.log
touch "$run"/shard-{0,2,3,4,8,9}.json
merge_job 0 "verdict: complete, passed: 4000 passed, 0 failed" MERGE_STATUS=0 \
  MERGE_OUTPUT=$'merged 10 shards of plan 0123\n4000 passed, 0 failed'
merge_job 1 "verdict: complete, failed: 3998 passed, 2 failed" MERGE_STATUS=1 \
  MERGE_OUTPUT=$'shard 3: 2 failed\n3998 passed, 2 failed'
# Calls unchecked, with or without failures: never a pass.
merge_job 3 "verdict: complete, unchecked: 3000 passed, 0 failed, 1000 unchecked" MERGE_STATUS=3 \
  MERGE_OUTPUT=$'shards 3: call sweep: not run: the routine\'s calls cannot be seen: ...\n3000 passed, 0 failed, 1000 unchecked'
merge_job 1 "verdict: complete, failed: 2998 passed, 2 failed, 1000 unchecked" MERGE_STATUS=1 \
  MERGE_OUTPUT=$'shard 3: 2 failed\n2998 passed, 2 failed, 1000 unchecked'
# A note of merge's on standard error does not turn a result into a refusal.
merge_job 1 "verdict: complete, failed: 3998 passed, 2 failed" MERGE_STATUS=1 \
  MERGE_OUTPUT=$'shard 3: 2 failed\n3998 passed, 2 failed' \
  MERGE_ERROR="scalbf-exhaustive: merge: $run/.shard-3.json.Ab34Cd: a temporary file, not read"
missing="not one complete run; missing shards 1,5-7 of 0..9; resubmit them with --only=1,5-7"
merge_job 1 "verdict: incomplete: $missing
$resubmit_some" MERGE_STATUS=1 MERGE_ERROR="scalbf-exhaustive: merge: $missing"
merge_job 1 "verdict: incomplete: $missing; shards given more than once: 3
$resubmit_some" MERGE_STATUS=1 MERGE_ERROR="scalbf-exhaustive: merge: $missing; shards given more than once: 3"
plans="records of different plans: $run/shard-0.json has plan 01, $run/shard-2.json has plan 02"
merge_job 1 "verdict: refused: $plans" MERGE_STATUS=1 MERGE_ERROR="scalbf-exhaustive: merge: $plans"
merge_job 2 "verdict: none: merge exited with status 2: $run/shard-0.json: not a record" MERGE_STATUS=2 \
  MERGE_ERROR="scalbf-exhaustive: merge: $run/shard-0.json: not a record"

# The resubmission command, as merged.txt gives it, submits the missing
# shards with everything else as the first submission had it, and saves
# the same command line again.
merge_job 1 "verdict: incomplete: $missing
$resubmit_some" MERGE_STATUS=1 MERGE_ERROR="scalbf-exhaustive: merge: $missing"
: >"$work/calls.log"
(cd / && eval "$(tail -n 1 "$run/merged.txt")") >/dev/null || fail "the resubmission command failed"
# The same, but for the shards and the run they add to: the first array's.
resubmission=${first_submission/--array=0-9%3/--array=1,5-7%3}
resubmission=${resubmission/|10|-|/|10|11|}
[ "$(grep '^sbatch' "$work/calls.log")" = "$resubmission" ] ||
  fail "resubmitted as"$'\n'"$(grep '^sbatch' "$work/calls.log")"$'\n'"first submitted as"$'\n'"$first_submission"
cmp -s "$run/submit.args" "$work/first-submit.args" || fail "the resubmission saved another command line"

# A task, with a stand-in verifier that does what SHARD_RUN says: passes,
# finds mismatches (status 1 with a record), cannot see the routine's calls
# (status 3 with a record), cannot run (status 2, no record) or is killed
# with SIGKILL after opening its temporary record file.
cat >"$work/shard-verifier" <<'EOF'
#!/usr/bin/env bash
record=${*: -1}
record=${record#--record=}
echo "$*" >"$(dirname "$record")/arguments"
case $SHARD_RUN in
  pass) echo '{}' >"$record" ;;
  mismatch) echo '{}' >"$record"; exit 1 ;;
  unchecked) echo '{}' >"$record"; exit 3 ;;
  bad) exit 2 ;;
  killed) : >"$(dirname "$record")/.$(basename "$record").Xy12Z9"; kill -KILL $$ ;;
esac
EOF
chmod +x "$work/shard-verifier"
task=$work/task
mkdir -p "$task"
for case in pass:0:yes mismatch:0:yes unchecked:0:yes bad:2:no killed:137:no; do
  IFS=: read -r run_kind want_status want_record <<<"$case"
  # An earlier run's record and temporary file of this shard go; another
  # shard's stay.
  echo old >"$task/shard-3.json"
  : >"$task/.shard-3.json.Ab34Cd"
  : >"$task/.shard-4.json.Ab34Cd"
  status=0
  SHARD_RUN=$run_kind SLURM_ARRAY_TASK_ID=3 SLURM_CPUS_PER_TASK=6 \
    bash "$slurm_scripts/shard.sbatch" "$work/shard-verifier" "$task" 5 31 --sweep=call --x=2 2>/dev/null || status=$?
  if [ ! -e "$task/shard-3.json" ]; then
    record=no
  elif [ "$(cat "$task/shard-3.json")" = '{}' ]; then
    record=yes
  else
    record="the earlier one"
  fi
  [ "$status" -eq "$want_status" ] && [ "$record" = "$want_record" ] ||
    fail "a task whose verifier ran '$run_kind': status $status, want $want_status; a record: $record, want $want_record"
  [ "$(cd "$task" && echo .shard-*)" = .shard-4.json.Ab34Cd ] ||
    fail "a task whose verifier ran '$run_kind' left $(cd "$task" && echo .shard-*)"
  [ "$(cat "$task/arguments")" = "--sweep=call --x=2 --shard=3/5 --threads=6 --submission=31 --record=$task/shard-3.json" ] ||
    fail "a task ran the verifier with: $(cat "$task/arguments")"
done

# A task run again after the merge job (the array requeued) leaves no
# verdict of the earlier run standing; "-" names the task's own array.
echo "verdict: complete, passed: 5 passed, 0 failed" >"$task/merged.txt"
SHARD_RUN=bad SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_JOB_ID=44 SLURM_JOB_ID=47 \
  bash "$slurm_scripts/shard.sbatch" "$work/shard-verifier" "$task" 5 - 2>/dev/null || true
[ "$(cat "$task/merged.txt")" = "verdict: none: shard 3 of submission 44 ran again (job 47) after the last merge; merge again once its tasks have ended" ] &&
  grep -q -- '--submission=44 ' "$task/arguments" ||
  fail "a task run again after the merge: merged.txt '$(cat "$task/merged.txt")', arguments $(cat "$task/arguments")"

finish "the pipeline's scripts: every check passed"
