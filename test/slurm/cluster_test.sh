#!/usr/bin/env bash
# Sharded sweeps through scripts/slurm/submit.sh on a throwaway cluster of
# three nodes on this machine, checking what only a cluster shows: the
# cluster's limits refused before submitting; a throttled array's merged
# totals equal to one process's run of the same plan; that array requeued
# and cancelled leaving no verdict of its first run; a planted fault's
# failures in the verdict; tasks that cannot run, a shard whose verifier is
# killed and a node lost mid-array each ending in a verdict, the first with
# the tasks' error, the second with the command that completes the run, the
# last with the task requeued; and a folder with tasks in flight refused.
#
# Usage: cluster_test.sh VERIFIER PLANTED SUBMIT WORK CPUS
#   PLANTED  scalbf-exhaustive-planted, the verifier on faulty routines
#   WORK     a directory of the build tree, emptied and used for everything
#   CPUS     the CPUs each node offers
#
# The cluster is scripts/slurm/local-cluster.sh's, in WORK/cluster: its own
# munge key and socket (outside WORK), ports, state and logs, in a PID
# namespace of its own, its daemons stopped by their process ids when the
# test ends. Exit status 77 means skipped. Every wait is for an event, with
# limits of minutes: on a busy machine the test is slower, not failed.
set -euo pipefail

verifier=$1 planted=$2 submit=$3 work=$4 cpus=$5
[[ $work == /* && -n ${work#/} ]] || { echo "WORK must be an absolute directory" >&2; exit 2; }
cluster=$work/cluster
# First run: empty WORK and run again, inside a cluster of its own.
if [ "${SLURM_CONF-}" != "$cluster/slurm.conf" ]; then
  rm -rf -- "$work"
  mkdir -p "$work"
  exec bash "$(dirname "$submit")/local-cluster.sh" --nodes=3 "$cluster" "$cpus" "$BASH" "$0" "$@"
fi

# in_background COMMAND...: runs COMMAND and waits for it, so that a signal
# stops the cluster at once rather than when COMMAND ends.
in_background() {
  "$@" &
  wait $!
}

fail() {
  echo "FAILED: $*"
  local log
  for log in "$cluster"/log/*; do
    echo "--- the end of $log"
    tail -n 5 "$log"
  done
  exit 1
}

# shellcheck source=scripts/lib/wait_until.sh
source "$(dirname "$submit")/../lib/wait_until.sh"

job_field() { grep -o "\<$1=[^ ]*" | cut -d= -f2-; }
# jobs_ended ID...: every job (every task of an array) has ended.
jobs_ended() {
  local id states
  for id; do
    states=$(scontrol show job -o "$id" | job_field JobState) || return 1
    [ -n "$states" ] || return 1
    ! grep -qE '^(PENDING|CONFIGURING|RUNNING|COMPLETING|REQUEUE|RESIZING|SIGNALING|STAGE_OUT|STOPPED|SUSPENDED|SPECIAL_EXIT)' \
      <<<"$states" || return 1
  done
}
quoted() { local line; line=$(printf '%q ' "$@"); echo "${line% }"; }

# submit SUBMIT-ARGUMENT...: submits through submit.sh to the partition,
# which is no default one; sets array_id and merge_id.
submit() {
  local ids
  ids=$(in_background "$submit" --sbatch-option=--partition=sweep "$@") || fail "submit.sh $*: $ids"
  array_id=$(sed -n 's/^array \([0-9][0-9]*\)$/\1/p' <<<"$ids")
  merge_id=$(sed -n 's/^merge \([0-9][0-9]*\)$/\1/p' <<<"$ids")
  [ -n "$array_id" ] && [ -n "$merge_id" ] || fail "submit.sh printed '$ids'"
}
# wait_for_jobs: waits for the merge job and every task; sets tasks and
# merge_job (scontrol's lines).
wait_for_jobs() {
  wait_until 600 "end of array $array_id and merge job $merge_id" jobs_ended "$array_id" "$merge_id"
  merge_job=$(scontrol show job -o "$merge_id")
  tasks=$(scontrol show job -o "$array_id")
}
# verdict RECORDS: merged.txt's verdict line.
verdict() { grep '^verdict: ' "$1/merged.txt" || echo "no verdict in $(cat "$1/merged.txt" 2>&1)"; }
states() { job_field JobState <<<"$tasks" | sort | uniq -c | tr -s ' \n' ' '; }

# The cluster's limits, before anything is submitted: MaxArraySize (1001 by
# default) and the CPUs of its nodes.
for case in "--shards=1002:MaxArraySize, 1001" "--cpus-per-task=$((cpus + 1)):the largest has $cpus CPUs"; do
  status=0
  output=$(in_background "$submit" --verifier="$verifier" --records="$work/limits" --shards=4 "${case%%:*}" \
    --sbatch-option=--partition=sweep 2>&1) || status=$?
  [ "$status" -eq 2 ] && [[ $output == *"${case#*:}"* ]] || fail "submit.sh ${case%%:*}: status $status, $output"
done
[ ! -e "$work/limits" ] && [ -z "$(squeue -h)" ] || fail "a refused submission left $(ls "$work/limits" 2>&1) $(squeue -h)"

# Four lines of the exponent sweep, strided: five shards of about a second
# each, one at a time on one CPU. A space in the records path: the batch
# scripts must pass it on as one argument. One process runs the same plan
# meanwhile.
plan=('--x=1.5,-0x1p-149' '--rounding=nearest,upward' --stride=61)
records="$work/records dir"
submit --verifier="$verifier" --shards=5 --records="$records" --cpus-per-task=1 --throttle=1 -- "${plan[@]}"
in_background "$verifier" "${plan[@]}" --threads=1 >"$work/one-process.txt" 2>&1 || true
expected=$(tail -n 1 "$work/one-process.txt")
[[ $expected =~ ^[1-9][0-9]*\ passed,\ 0\ failed$ ]] || fail "one process: $expected"
wait_for_jobs
[ "$(job_field JobState <<<"$merge_job")" = COMPLETED ] ||
  fail "merge job: $(job_field JobState <<<"$merge_job"); merged: $(cat "$records/merged.txt" 2>&1)
task states: $(states); shard 0's log: $(tail -n 3 "$records/shard-0.log" 2>&1)"
[ "$(job_field JobState <<<"$tasks" | sort -u)" = COMPLETED ] || fail "array tasks: $tasks"
[ "$(job_field ArrayTaskId <<<"$tasks" | sort -n | tr '\n' ' ')" = "0 1 2 3 4 " ] ||
  fail "array tasks ran: $(job_field ArrayTaskId <<<"$tasks" | tr '\n' ' ')"

# Throttled to one task at a time: each starts once the one before has ended.
# Times are whole seconds in the same zone, so they compare as text.
previous_end=''
while read -r start end; do
  [[ ! $start < $previous_end ]] || fail "tasks overlapped (throttle 1): $start < $previous_end"
  previous_end=$end
done < <(paste -d' ' <(job_field StartTime <<<"$tasks") <(job_field EndTime <<<"$tasks") | sort)

[ "$(verdict "$records")" = "verdict: complete, passed: $expected" ] ||
  fail "$(verdict "$records"), one process '$expected'"
echo "merged over 5 shards: $(verdict "$records")"

# The finished array requeued, and cancelled while its tasks run again: the
# verdict of its first run does not stand.
scontrol requeue "$array_id" || fail "scontrol requeue $array_id"
verdict_replaced() { [[ $(verdict "$records") == "verdict: none: "* ]]; }
wait_until 600 "a task of the requeued array $array_id" verdict_replaced
scancel "$array_id"
wait_until 600 "end of the requeued array $array_id" jobs_ended "$array_id"
[[ $(verdict "$records") == "verdict: none: shard "*" ran again "* ]] ||
  fail "requeued and cancelled: $(cat "$records/merged.txt")"
echo "requeued and cancelled: $(verdict "$records")"

# Mismatches are results: every task succeeds, and the merge job reports the
# failures of the whole run and fails. The faulty verifier:
# scalbf-exhaustive-planted for the sweeps, the verifier's own merge for the
# records.
faulty=$work/faulty-verifier
# shellcheck disable=SC2016  # the script's own $1 and $@
printf '#!/bin/bash\n[ "$1" = merge ] && exec %q "$@"\nexec %q quiet-domain-error "$@"\n' \
  "$verifier" "$planted" >"$faulty"
chmod +x "$faulty"
fault_plan=(--fn=2.5 --stride=4099)
submit --verifier="$faulty" --shards=2 --records="$work/records of a fault" -- "${fault_plan[@]}"
in_background "$faulty" "${fault_plan[@]}" --threads=1 >"$work/one-process-fault.txt" 2>&1 || true
expected_fault=$(tail -n 1 "$work/one-process-fault.txt")
[[ $expected_fault =~ ^[0-9]+\ passed,\ [1-9][0-9]*\ failed$ ]] || fail "one process on a fault: $expected_fault"
wait_for_jobs
[ "$(job_field JobState <<<"$tasks" | sort -u)" = COMPLETED ] || fail "array tasks on a fault: $tasks"
[ "$(job_field JobState <<<"$merge_job")" = FAILED ] || fail "merge job on a fault: $merge_job"
[ "$(verdict "$work/records of a fault")" = "verdict: complete, failed: $expected_fault" ] ||
  fail "on a fault: $(verdict "$work/records of a fault"), one process '$expected_fault'"
echo "merged over 2 shards of a fault: $(verdict "$work/records of a fault")"

# Tasks that cannot run their shards fail; the merge job runs all the same
# and quotes the first task's error.
bad="$work/records of a bad option"
submit --verifier="$verifier" --shards=2 --records="$bad" -- --stride=0
wait_for_jobs
[ "$(job_field JobState <<<"$tasks" | sort -u)" = FAILED ] || fail "array tasks on a bad option: $tasks"
[ "$(job_field JobState <<<"$merge_job")" = FAILED ] || fail "merge job on a bad option: $merge_job"
[[ $(verdict "$bad") == "verdict: incomplete: no shard wrote a record; the first task's error, in shard-0.log: scalbf-exhaustive: --stride"* ]] ||
  fail "merged on a bad option: $(cat "$bad/merged.txt")"

# kill_when_running PID: until the verifier PID ends or the processes under
# it (its keepers and the checking processes, which make the calls) have used
# half a CPU-second between them (the shard is under way by then, being
# longer), as lines of shell for the stand-in verifiers below.
# shellcheck disable=SC2016  # expanded by the shell that runs the lines
kill_when_running='ticks() {
    local child total
    total=$(awk "{ print \$14 + \$15 }" /proc/$1/stat 2>/dev/null || echo 0)
    for child in $(cat /proc/$1/task/*/children 2>/dev/null); do total=$((total + $(ticks "$child"))); done
    echo "$total"
  }
  until [ ! -e /proc/$pid ] || grep -q "^[0-9]* (.*) Z" /proc/$pid/stat || (($(ticks $pid) >= 50)); do sleep 0.1; done'

# A shard whose verifier is killed (SIGKILL) half-way leaves no record: the
# merge job names it missing, and its command completes the run. The first
# run of shard 1 of 3 is killed.
killing=$work/killing-verifier
cat >"$killing" <<EOF
#!/bin/bash
verifier=$(printf %q "$verifier")
[ "\$1" = merge ] && exec "\$verifier" "\$@"
if [[ " \$* " == *" --shard=1/3 "* ]] && mkdir $(printf %q "$work/killed-once") 2>/dev/null; then
  "\$verifier" "\$@" &
  pid=\$!
  $kill_when_running
  kill -KILL \$pid
  wait \$pid
  exit
fi
exec "\$verifier" "\$@"
EOF
chmod +x "$killing"
killed="$work/records of a killed shard"
submit --verifier="$killing" --shards=3 --records="$killed" --cpus-per-task=1 -- "${plan[@]}"
wait_for_jobs
[ "$(job_field JobState <<<"$tasks" | sort | tr '\n' ' ')" = "COMPLETED COMPLETED FAILED " ] ||
  fail "array tasks with a killed shard: $(states)"
[[ $(verdict "$killed") == "verdict: incomplete: "*"missing shards 1 of 0..2"* ]] ||
  fail "merged with a killed shard: $(cat "$killed/merged.txt")"
# The killed verifier's lock file stays (no process holds it: the next run
# of the shard takes it); no partial record may.
[ ! -e "$killed/shard-1.json" ] && [ -z "$(cd "$killed" && find . -name '.shard-*' ! -name '.shard-1.json.lock')" ] ||
  fail "the killed shard left $(ls -A "$killed")"
echo "merged with a killed shard: $(verdict "$killed")"
resubmit=$(tail -n 1 "$killed/merged.txt")
[[ $resubmit == *" --only=1 "* ]] || fail "merged.txt's last line: $resubmit"
ids=$(in_background bash -c "$resubmit") || fail "the resubmission: $ids"
array_id=$(sed -n 's/^array \([0-9][0-9]*\)$/\1/p' <<<"$ids")
merge_id=$(sed -n 's/^merge \([0-9][0-9]*\)$/\1/p' <<<"$ids")
wait_for_jobs
[ "$(job_field ArrayTaskId <<<"$tasks")" = 1 ] || fail "resubmitted: $tasks"
[ "$(verdict "$killed")" = "verdict: complete, passed: $expected" ] ||
  fail "merged after resubmitting: $(cat "$killed/merged.txt"), one process '$expected'"
echo "resubmitted with merged.txt's command: $(verdict "$killed")"

# A node lost mid-array: the first run of shard 1 of 3 stops half-way and
# says where it runs, and that node is killed with everything on it. While
# the array is in flight its folder is refused; slurmctld then declares the
# node down and requeues the task elsewhere, which leaves one record a shard
# and a complete run.
freezing=$work/freezing-verifier
frozen=$work/frozen-on
cat >"$freezing" <<EOF
#!/bin/bash
verifier=$(printf %q "$verifier")
[ "\$1" = merge ] && exec "\$verifier" "\$@"
if [[ " \$* " == *" --shard=1/3 "* ]] && [ "\${SLURM_RESTART_COUNT:-0}" = 0 ]; then
  "\$verifier" "\$@" &
  pid=\$!
  $kill_when_running
  kill -STOP \$pid
  echo "\$SLURMD_NODENAME" >$(printf %q "$frozen.partial")
  mv $(printf %q "$frozen.partial") $(printf %q "$frozen")
  wait \$pid
  exit
fi
exec "\$verifier" "\$@"
EOF
chmod +x "$freezing"
lost="$work/records of a lost node"
submit --verifier="$freezing" --shards=3 --records="$lost" --cpus-per-task="$cpus" -- "${plan[@]}"
wait_until 600 "stopped shard" test -s "$frozen"
node=$(cat "$frozen")
status=0
output=$(in_background "$submit" --verifier="$verifier" --shards=3 --records="$lost" \
  --sbatch-option=--partition=sweep -- "${plan[@]}" 2>&1) || status=$?
[ "$status" -eq 2 ] && [[ $output == *"has jobs of its last submission queued or running"* ]] ||
  fail "a submission into a folder with tasks in flight: status $status, $output"
[ -f "$cluster/nodes/$node.pid" ] || fail "shard 1 stopped on '$node', not a node of the cluster"
kill -KILL "$(cat "$cluster/nodes/$node.pid")"
echo "killed $node, which ran shard 1"
wait_for_jobs
[ "$(job_field JobState <<<"$tasks" | sort -u)" = COMPLETED ] || fail "array tasks after losing $node: $(states)"
requeued=$(grep '\<ArrayTaskId=1\>' <<<"$tasks")
(($(job_field Restarts <<<"$requeued") >= 1)) && [ "$(job_field BatchHost <<<"$requeued")" != "$node" ] ||
  fail "shard 1 after losing $node: $requeued"
[ "$(cd "$lost" && shopt -s nullglob && echo *json* .[!.]*)" = "shard-0.json shard-1.json shard-2.json" ] ||
  fail "records after losing $node: $(ls -A "$lost")"
[ "$(verdict "$lost")" = "verdict: complete, passed: $expected" ] ||
  fail "merged after losing $node: $(cat "$lost/merged.txt"), one process '$expected'"
echo "merged after losing $node: $(verdict "$lost"), shard 1 requeued on $(job_field BatchHost <<<"$requeued")"
