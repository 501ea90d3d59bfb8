#!/usr/bin/env bash
# Runs a small sharded sweep through scripts/slurm/submit.sh on a throwaway
# single-node Slurm cluster and checks that the merged totals equal one
# process's run of the same plan; then checks that merge refuses a missing
# shard, a duplicated shard, a different library file and a different plan.
#
# Usage: cluster_test.sh VERIFIER PLANTED LIBRARY SUBMIT WORK CPUS
#   PLANTED  scalbf-exhaustive-planted, the verifier on faulty routines
#   LIBRARY  the shared library the verifier loads (copied to make a different one)
#   WORK     a directory of the build tree, emptied and used for everything
#   CPUS     the CPUs the node offers (the cores the test may use)
#
# The cluster is scripts/slurm/local-cluster.sh's, in WORK/cluster: its own
# key, socket, ports, state and logs, in a PID namespace of its own, its
# daemons stopped by their process ids when the test ends. Exit status 77
# means skipped.
set -euo pipefail

verifier=$1 planted=$2 library=$3 submit=$4 work=$5 cpus=$6
[[ $work == /* && -n ${work#/} ]] || { echo "WORK must be an absolute directory" >&2; exit 2; }
cluster=$work/cluster
# First run: empty WORK and run again, inside a cluster of its own.
if [ "${SLURM_CONF-}" != "$cluster/slurm.conf" ]; then
  rm -rf -- "$work"
  mkdir -p "$work"
  exec bash "$(dirname "$submit")/local-cluster.sh" "$cluster" "$cpus" "$BASH" "$0" "$@"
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

source "$(dirname "$submit")/../lib/wait_until.sh"

job_field() { grep -o "\<$1=[^ ]*" | cut -d= -f2-; }
job_ended() {
  local state
  state=$(scontrol show job -o "$1" | job_field JobState)
  [[ -n $state && $state != PENDING && $state != RUNNING && $state != CONFIGURING && $state != COMPLETING ]]
}

# submit_and_wait RECORDS VERIFIER SHARDS SUBMIT-OPTION... -- PLAN...: submits
# through submit.sh to the partition, which is no default one, and runs PLAN
# in one process meanwhile; then waits for the merge job. Sets tasks and
# merge_job (scontrol's lines) and expected (the one process's last line).
submit_and_wait() {
  local records=$1 program=$2 shards=$3 ids array_id merge_id
  shift 3
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  ids=$("$submit" --verifier="$program" --shards="$shards" --records="$records" \
    --sbatch-option=--partition=sweep "${options[@]}" -- "$@") || fail "submit.sh failed"
  array_id=$(sed -n 's/^array \([0-9][0-9]*\)$/\1/p' <<<"$ids")
  merge_id=$(sed -n 's/^merge \([0-9][0-9]*\)$/\1/p' <<<"$ids")
  [ -n "$array_id" ] && [ -n "$merge_id" ] || fail "submit.sh printed '$ids'"
  in_background "$program" "$@" --threads=1 >"$work/one-process.txt" 2>&1 || true
  expected=$(tail -n 1 "$work/one-process.txt")
  wait_until 60 "end of merge job $merge_id" job_ended "$merge_id"
  merge_job=$(scontrol show job -o "$merge_id")
  tasks=$(scontrol show job -o "$array_id")
}

# Four lines of the exponent sweep, strided: five shards of about a second
# each, one at a time on one CPU. A space in the records path: the batch
# scripts must pass it on as one argument.
plan=('--x=1.5,-0x1p-149' '--rounding=nearest,upward' --stride=61)
shards=5
records="$work/records dir"
submit_and_wait "$records" "$verifier" $shards --cpus-per-task=1 --throttle=1 -- "${plan[@]}"
[ "$(job_field JobState <<<"$merge_job")" = COMPLETED ] ||
  fail "merge job: $(job_field JobState <<<"$merge_job"); merged: $(cat "$records/merged.txt" 2>&1)
task states: $(job_field JobState <<<"$tasks" | sort | uniq -c | tr -s ' \n' ' ')
shard 0's log: $(tail -n 3 "$records/shard-0.log" 2>&1)"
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

merged=$(tail -n 1 "$records/merged.txt")
[ "$merged" = "$expected" ] || fail "merged '$merged', one process '$expected'"
echo "merged over $shards shards: $merged"

# Mismatches are results: every task succeeds, and the merge job reports the
# failures of the whole run and fails.
# The faulty verifier: scalbf-exhaustive-planted for the sweeps, the
# verifier's own merge for the records.
faulty=$work/faulty-verifier
printf '#!/bin/bash\n[ "$1" = merge ] && exec %q "$@"\nexec %q quiet-domain-error "$@"\n' \
  "$verifier" "$planted" >"$faulty"
chmod +x "$faulty"
submit_and_wait "$work/records of a fault" "$faulty" 2 -- --fn=2.5 --stride=4099
[ "$(job_field JobState <<<"$tasks" | sort -u)" = COMPLETED ] || fail "array tasks on a fault: $tasks"
[ "$(job_field JobState <<<"$merge_job")" = FAILED ] || fail "merge job on a fault: $merge_job"
merged=$(tail -n 1 "$work/records of a fault/merged.txt")
[[ $merged == "$expected" && $merged =~ ^[0-9]+\ passed,\ [1-9][0-9]*\ failed$ ]] ||
  fail "merged on a fault '$merged', one process '$expected'"
echo "merged over 2 shards of a fault: $merged"

# A task that cannot run its shard fails, and the merge job is cancelled.
submit_and_wait "$work/records of a bad option" "$verifier" 2 -- --stride=0
[ "$(job_field JobState <<<"$tasks" | sort -u)" = FAILED ] || fail "array tasks on a bad option: $tasks"
[ "$(job_field JobState <<<"$merge_job")" = CANCELLED ] || fail "merge job on a bad option: $merge_job"
[ ! -e "$work/records of a bad option/merged.txt" ] || fail "a merge ran on a bad option"

# merge_refuses WHAT REASON RECORD...: merge must exit 1 and give REASON
# (an extended regular expression).
merge_refuses() {
  local what=$1 reason=$2 status=0 output
  shift 2
  output=$("$verifier" merge "$@" 2>&1) || status=$?
  [ "$status" -eq 1 ] && grep -Eq "$reason" <<<"$output" ||
    fail "merge of $what: status $status, want 1 and '$reason': $output"
  echo "refused $what: $(tail -n 1 <<<"$output")"
}
r=$records
merge_refuses "a missing shard" "missing shards 2 of" "$r/shard-0.json" "$r/shard-1.json" "$r/shard-3.json" "$r/shard-4.json"
cp "$r/shard-3.json" "$work/copy-of-shard-3.json"
merge_refuses "a duplicated shard" "more than once: 3$" "$r"/shard-{0..4}.json "$work/copy-of-shard-3.json"

# The same code in another file: a copy of the library with one byte more.
mkdir -p "$work/other-library"
cp "$library" "$work/other-library/$(basename "$library")"
printf '\0' >>"$work/other-library/$(basename "$library")"
LD_LIBRARY_PATH=$work/other-library in_background "$verifier" "${plan[@]}" --shard=2/$shards --threads="$cpus" \
  --record="$work/other-library/shard-2.json" >/dev/null
merge_refuses "a different library file" "different library files" "$r"/shard-{0,1,3,4}.json "$work/other-library/shard-2.json"

in_background "$verifier" "${plan[@]:0:2}" --stride=67 --shard=2/$shards --threads="$cpus" \
  --record="$work/other-plan-shard-2.json" >/dev/null
merge_refuses "a different plan" "different plans" "$r"/shard-{0,1,3,4}.json "$work/other-plan-shard-2.json"
