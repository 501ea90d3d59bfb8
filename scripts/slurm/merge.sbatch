#!/bin/bash
# The merge job, which runs once every task of the array has ended, however
# it ended: merges the records in DIR and writes DIR/merged.txt, merge's
# whole output followed by the verdict, one of
#   verdict: complete, passed: N passed, 0 failed
#   verdict: complete, failed: N passed, K failed[, U unchecked]
#   verdict: complete, unchecked: N passed, 0 failed, U unchecked
#   verdict: incomplete: REASON        and, on the last line, the submit.sh
#   verdict: incomplete: no shard ...  command that submits what is missing,
#                                      or the error of the first task that
#                                      left one in its log
#   verdict: refused: REASON           (records that do not make one run)
#   verdict: none: merge exited with status S[: ITS ERROR]
# and exits with merge's status (1 when there is no record at all).  Only the
# records of submission RUN count: merge names and leaves out the others.
# Arguments: VERIFIER DIR RUN (absolute paths, seen by every node; RUN the id
# of the array that started the run).
set -uo pipefail
verifier=$1 records=$2 run=$3
merged=$records/merged.txt
partial=$merged.partial

# resubmit [--only=LIST]: the command line of the submission that queued
# this job (DIR/submit.args), with LIST in place of the shards it submitted.
resubmit() {
  local words=()
  [ -s "$records/submit.args" ] && mapfile -d '' -t words <"$records/submit.args"
  if ((${#words[@]} == 0)); then
    echo "(no $records/submit.args: submit.sh ${1-} with the options of the first submission)"
    return
  fi
  local line
  line=$(printf '%q ' "${words[0]}" "$@" "${words[@]:1}")
  echo "${line% }"
}

shopt -s nullglob
shard_records=("$records"/shard-*.json)
status=0
# first_task_error: the first error in the lowest shard's log that has
# any: the verifier's own line, or the log's last line.
first_task_error() {
  local logs=("$records"/shard-*.log) indexes index log line
  indexes=("${logs[@]##*/shard-}")
  indexes=("${indexes[@]%.log}")
  for index in $(printf '%s\n' "${indexes[@]}" | sort -n); do
    [[ $index =~ ^[0-9]+$ ]] || continue
    log=$records/shard-$index.log
    [ -s "$log" ] || continue
    line=$(grep -m 1 '^scalbf-exhaustive: ' "$log") || line=$(tail -n 1 "$log")
    echo "${log##*/}: $line"
    return
  done
  return 1
}

if ((${#shard_records[@]} == 0)); then
  status=1
  : >"$partial"
  if error=$(first_task_error); then
    # The same command would fail the same way.
    echo "verdict: incomplete: no shard wrote a record; the first task's error, in $error" >>"$partial"
  else
    {
      echo "verdict: incomplete: no shard wrote a record; submit the whole run again with:"
      resubmit
    } >>"$partial"
  fi
else
  "$verifier" merge --submission="$run" "${shard_records[@]}" >"$partial" 2>&1 || status=$?
  refusal=$(sed -n 's/^scalbf-exhaustive: merge: //p' "$partial" | tail -n 1)
  totals=$(grep -E '^[0-9]+ passed, [0-9]+ failed(, [0-9]+ unchecked)?$' "$partial" | tail -n 1)
  only=$(grep -oE -- '--only=[0-9][0-9,-]*' <<<"$refusal" | tail -n 1)
  {
    if [ "$status" -eq 0 ] && [ -n "$totals" ]; then
      echo "verdict: complete, passed: $totals"
    elif [ "$status" -eq 3 ] && [ -n "$totals" ]; then
      # Shards whose call sweep was not run: calls the run was to check and
      # did not.
      echo "verdict: complete, unchecked: $totals"
    elif [ "$status" -eq 1 ] && [ -n "$totals" ]; then
      echo "verdict: complete, failed: $totals"
    elif [ "$status" -eq 1 ] && [ -n "$only" ]; then
      echo "verdict: incomplete: $refusal"
      resubmit "$only"
    elif [ "$status" -eq 1 ] && [ -n "$refusal" ]; then
      echo "verdict: refused: $refusal"
    else
      echo "verdict: none: merge exited with status $status${refusal:+: $refusal}"
    fi
  } >>"$partial"
fi
mv -f -- "$partial" "$merged"
cat -- "$merged"
exit "$status"
