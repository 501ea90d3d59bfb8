#!/bin/bash
# One task of the sweep's job array: shard SLURM_ARRAY_TASK_ID of N, on the
# CPUs Slurm gave the task, writing its record to DIR/shard-I.json.
# Arguments: VERIFIER DIR N RUN [scalbf-exhaustive options...]; submit.sh
# passes absolute paths, which every node must see (a shared filesystem).
# RUN is the submission whose run this shard belongs to: the id of the array
# that started it, or "-" for this array's own (SLURM_ARRAY_JOB_ID); the
# record names it.
set -euo pipefail
verifier=$1 records=$2 shards=$3 run=$4
shift 4
index=${SLURM_ARRAY_TASK_ID:?runs as a task of a job array}
[ "$run" != - ] || run=${SLURM_ARRAY_JOB_ID:?runs as a task of a job array}
record=$records/shard-$index.json

# A verdict made before this task ran (the array requeued after its merge
# job) no longer holds: it gives way to one that says so.
if [ -e "$records/merged.txt" ]; then
  echo "verdict: none: shard $index of submission $run ran again (job ${SLURM_JOB_ID-}) after the last merge; merge again once its tasks have ended" \
    >"$records/merged.txt.stale"
  mv -f -- "$records/merged.txt.stale" "$records/merged.txt"
fi

# The shard's record is this run's or none: an earlier run's record goes
# first. Whatever way the verifier ends, the temporary files of this shard
# (.shard-I.json.XXXXXX) go after it: its own if it was killed (SIGKILL)
# before it could remove it, and those of an earlier run whose node was lost.
# submit.sh lets only one run of a shard write into DIR at a time.
rm -f -- "$record"

status=0
"$verifier" "$@" --shard="$index/$shards" --threads="${SLURM_CPUS_PER_TASK:-1}" \
  --submission="$run" --record="$record" || status=$?
rm -f -- "$records/.shard-$index.json."??????

# A mismatch (status 1), and calls left unchecked because the routine's
# calls cannot be seen (status 3), are results, kept in the record for the
# merge to report; the task has done its work. Anything else means no
# record, and the task fails: the merge job, which runs after every task
# however it ended, reports the shard missing.
if { [ "$status" -eq 1 ] || [ "$status" -eq 3 ]; } && [ -f "$record" ]; then
  exit 0
fi
exit "$status"
