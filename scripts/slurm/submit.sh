#!/usr/bin/env bash
# Submits the exhaustive verification to Slurm: a job array with one shard a
# task, each writing DIR/shard-I.json, and a merge job that runs once every
# task has ended, however it ended, and writes DIR/merged.txt: merge's whole
# output and the verdict. Prints "array ID" and "merge ID".
#
# In DIR it keeps submit.args, this submission's command line (the words,
# each ended by a NUL, --only left out) from which the merge job writes the
# command that submits missing shards again; submit.jobs, the ids of the
# jobs it submitted, so that a later submission to DIR is refused while they
# are queued or running; and submission, the id of the array that started
# the run: each record names it, and the merge job judges only records of
# that run. A submission with --only adds shards to that run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
  cat <<'EOF'
Usage: submit.sh --verifier=PATH --shards=N --records=DIR [OPTION]...
                 [-- scalbf-exhaustive options]
Runs scalbf-exhaustive as a Slurm job array of N shards and merges the shard
records once all of its tasks have ended.

  --verifier=PATH       the scalbf-exhaustive program; every node must see it
                        at the same path
  --shards=N            the number of shards, one array task each (at most
                        the cluster's MaxArraySize)
  --records=DIR         where the records, the task logs and merged.txt go; a
                        directory every node sees (created if missing)
  --cpus-per-task=T     CPUs for each task, which become its --threads (1)
  --throttle=K          at most K tasks run at once (--array=...%K)
  --only=LIST           submit only these shard indices (e.g. 3,7,10-12), to
                        redo the ones a previous submission left missing
  --sbatch-option=OPT   pass OPT to sbatch for both jobs (repeatable), e.g.
                        --sbatch-option=--partition=long
  -h, --help            print this help and exit
EOF
}

# Status 2: the submission is refused, nothing was submitted.
fail() {
  echo "submit.sh: $*" >&2
  exit 2
}
# Status 1: Slurm could not be asked or did not take a job.
slurm_failed() {
  echo "submit.sh: $*" >&2
  exit 1
}

positive='^[1-9][0-9]{0,8}$'
verifier='' shards='' records='' cpus='' throttle='' only='' only_given=''
sbatch_options=()
while (($#)); do
  case $1 in
    --verifier=*) verifier=${1#*=} ;;
    --shards=*) shards=${1#*=} ;;
    --records=*) records=${1#*=} ;;
    --cpus-per-task=*) cpus=${1#*=} ;;
    --throttle=*) throttle=${1#*=} ;;
    --only=*) only=${1#*=} only_given=yes ;;
    --sbatch-option=*) sbatch_options+=("${1#*=}") ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    *) fail "unknown option '$1' (see --help)" ;;
  esac
  shift
done
verifier_options=("$@")

[[ $shards =~ $positive ]] || fail "invalid --shards '$shards' (want a positive integer)"
[[ -z $cpus || $cpus =~ $positive ]] || fail "invalid --cpus-per-task '$cpus'"
[[ -z $throttle || $throttle =~ $positive ]] || fail "invalid --throttle '$throttle'"

[ -n "$verifier" ] || fail "--verifier=PATH is required"
[ -f "$verifier" ] && [ -x "$verifier" ] || fail "--verifier '$verifier' is not an executable file"
verifier=$(realpath -- "$verifier")

[ -n "$records" ] || fail "--records=DIR is required"
# % starts a Slurm filename pattern in --output.
[[ $records != *%* ]] || fail "--records '$records' must not contain '%'"

array="0-$((shards - 1))"
if [ -n "$only_given" ]; then
  [ -n "$only" ] || fail "--only is empty: give the shards to submit (e.g. --only=3,7-9)"
  # Each item as "FIRST LAST", to sort; the extra comma keeps a trailing
  # empty item.
  ranges=()
  mapfile -d , -t items < <(printf '%s,' "$only")
  for item in "${items[@]}"; do
    [[ $item =~ ^(0|[1-9][0-9]{0,8})(-(0|[1-9][0-9]{0,8}))?$ ]] || fail "invalid --only item '$item'"
    first=${BASH_REMATCH[1]} last=${BASH_REMATCH[3]:-${BASH_REMATCH[1]}}
    ((first <= last)) || fail "--only item '$item' runs backwards: write it $last-$first"
    ((last < shards)) || fail "--only item '$item' is not within the shards 0-$((shards - 1))"
    ranges+=("$first $last")
  done
  # Sorted by their first shard, two items overlap where one starts at or
  # before the end of those before it: that first shard is listed twice.
  covered=-1
  while read -r first last; do
    ((first > covered)) || fail "--only lists shard $first more than once"
    ((last < covered)) || covered=$last
  done < <(printf '%s\n' "${ranges[@]}" | sort -n -k1,1 -k2,2)
  array=$only
fi
array+=${throttle:+%$throttle}

# These belong to submit.sh: the array, the dependency, the CPUs of a task
# (its --cpus-per-task), what each task runs, and sbatch returning at once.
# sbatch takes any unambiguous beginning of a long option's name ("--arr"
# for --array), so each is refused by its beginnings too.
protected_options=(array dependency cpus-per-task wrap wait)
partition=''
for ((i = 0; i < ${#sbatch_options[@]}; i++)); do
  option=${sbatch_options[i]}
  case $option in
    -c*) fail "--sbatch-option '$option' is submit.sh's own: give --cpus-per-task=T to submit.sh, which checks it against the nodes and makes it the tasks' --threads" ;;
    -a* | -d* | -W*) fail "--sbatch-option '$option' is set by submit.sh itself" ;;
    --?*)
      name=${option#--}
      name=${name%%=*}
      for protected in "${protected_options[@]}"; do
        if ((${#name} >= 2)) && [[ $protected == "$name"* ]]; then
          case $protected in
            cpus-per-task) fail "--sbatch-option '$option' is submit.sh's own: give --cpus-per-task=T to submit.sh, which checks it against the nodes and makes it the tasks' --threads" ;;
            *) fail "--sbatch-option '$option' is set by submit.sh itself (sbatch reads it as --$protected)" ;;
          esac
        fi
      done
      if ((${#name} >= 4)) && [[ partition == "$name"* ]]; then
        if [[ $option == *=* ]]; then partition=${option#*=}; else partition=${sbatch_options[i + 1]-}; fi
      fi
      ;;
    -p) partition=${sbatch_options[i + 1]-} ;;
    -p*) partition=${option#-p} ;;
  esac
done
for option in "${verifier_options[@]}"; do
  case $option in
    merge | --shard* | --threads* | --record*)
      fail "scalbf-exhaustive option '$option' is set by submit.sh itself" ;;
  esac
done

# What the cluster allows, before anything is submitted: sbatch refuses an
# array index of MaxArraySize or more, and a task that asks for more CPUs
# than any node has would pend for ever.
config=$(scontrol show config 2>&1) || slurm_failed "cannot read the cluster's configuration (scontrol show config): $config"
max_array_size=$(sed -n 's/^MaxArraySize *= *\([0-9][0-9]*\).*/\1/p' <<<"$config")
[ -n "$max_array_size" ] || slurm_failed "scontrol show config gives no MaxArraySize"
if ((shards > max_array_size)); then
  ((max_array_size > 0)) || fail "this cluster runs no job arrays (MaxArraySize = 0)"
  fail "--shards=$shards is more than the cluster's MaxArraySize, $max_array_size: its array indices end at $((max_array_size - 1)); use at most $max_array_size shards"
fi
if [ -n "$cpus" ]; then
  where=${partition:+ of partition $partition}
  node_cpus=$(sinfo -h -N ${partition:+--partition="$partition"} -o %c 2>&1) ||
    slurm_failed "cannot ask sinfo for the nodes' CPUs: $node_cpus"
  largest=$(tr -cs '0-9' '\n' <<<"$node_cpus" | sort -n | tail -n 1)
  if [ -n "$largest" ] && ((cpus > largest)); then
    fail "--cpus-per-task=$cpus is more than any node$where has: the largest has $largest CPUs"
  fi
fi

records_given=$records
records=$(realpath -m -- "$records")

# The run the shards belong to: this array's, or with --only the one that
# DIR's run started with.
run=-
if [ -n "$only_given" ]; then
  run=$(cat "$records/submission" 2>/dev/null) && [[ $run =~ ^[0-9]+$ ]] ||
    fail "--only adds shards to the run in --records '$records_given', which has none (no submission file): submit the whole run"
fi

# The first of DIR and its parents that does not exist yet, to remove again
# if the array is not submitted.
created=''
if [ ! -d "$records" ]; then
  created=$records
  while [ ! -e "$(dirname -- "$created")" ]; do created=$(dirname -- "$created"); done
  mkdir -p -- "$records" || fail "cannot create --records '$records_given'"
fi
[ -w "$records" ] || fail "--records '$records_given' is not writable"
# remove_created: DIR and the parents that submit.sh made, when it submits nothing.
remove_created() {
  [ -n "$created" ] || return 0
  rm -f -- "$records/submit.lock"
  local directory=$records
  while rmdir -- "$directory" && [ "$directory" != "$created" ]; do directory=$(dirname -- "$directory"); done
}

# One submission into DIR at a time: the other is refused, before either
# has submitted anything it cannot take back.
exec {lock}>>"$records/submit.lock"
flock -n "$lock" || fail "--records '$records_given' is taken by another submit.sh that is submitting into it now"

# A folder is busy while jobs of the last submission to it are queued or
# running: their tasks would write the records a new submission writes. A job
# of that id whose output goes elsewhere is another cluster's (a cluster that
# was set up anew numbers its jobs from 1 again).
if [ -s "$records/submit.jobs" ]; then
  job_ids=$(paste -sd, "$records/submit.jobs")
  if ! queued=$(squeue -h --jobs="$job_ids" -O JobArrayID:40,State:20,STDOUT:4096 2>&1); then
    # squeue refuses a single job id that it no longer knows: it has ended.
    if [[ $queued != *"Invalid job id"* ]]; then
      remove_created
      slurm_failed "cannot ask squeue about jobs $job_ids: $queued"
    fi
    queued=''
  fi
  busy=()
  while read -r job state output; do
    if [[ $output == "$records"/* ]]; then busy+=("$job $state"); fi
  done <<<"$queued"
  if ((${#busy[@]})); then
    remove_created
    fail "--records '$records_given' has jobs of its last submission queued or running ($(printf '%s, ' "${busy[@]}" | sed 's/, $//')); let them end, or cancel them with: scancel ${job_ids//,/ }"
  fi
fi

# sbatch --parsable prints "ID" or "ID;CLUSTER".
job_id() {
  local id=${1%%;*}
  [[ $id =~ ^[0-9]+$ ]] || { echo "submit.sh: unexpected reply from sbatch: '$1'" >&2; return 1; }
  echo "$id"
}

# Both jobs may be requeued (after a node failure, say): a shard run again
# writes the same record, a merge run again the same verdict.
if ! reply=$(sbatch --parsable --requeue "${sbatch_options[@]}" \
  --job-name=scalbf-shards --array="$array" ${cpus:+--cpus-per-task="$cpus"} \
  --output="$records/shard-%a.log" \
  "$here/shard.sbatch" "$verifier" "$records" "$shards" "$run" "${verifier_options[@]}") ||
  ! array_id=$(job_id "$reply"); then
  remove_created
  slurm_failed "the array was not submitted"
fi
echo "array $array_id"
echo "$array_id" >"$records/submit.jobs"
[ "$run" != - ] || run=$array_id
echo "$run" >"$records/submission.partial"
mv -f -- "$records/submission.partial" "$records/submission"

# The verdict of an earlier submission must not outlive it; the merge job
# writes this one's.
rm -f -- "$records/merged.txt" "$records/merged.txt.partial"
invocation=("$here/submit.sh" --verifier="$verifier" --shards="$shards" --records="$records"
  ${cpus:+--cpus-per-task="$cpus"} ${throttle:+--throttle="$throttle"})
for option in "${sbatch_options[@]}"; do invocation+=(--sbatch-option="$option"); done
invocation+=(-- "${verifier_options[@]}")
printf '%s\0' "${invocation[@]}" >"$records/submit.args.partial"
mv -f -- "$records/submit.args.partial" "$records/submit.args"

if ! reply=$(sbatch --parsable --requeue "${sbatch_options[@]}" \
  --job-name=scalbf-merge --dependency="afterany:$array_id" --kill-on-invalid-dep=yes \
  --output="$records/merge.log" \
  "$here/merge.sbatch" "$verifier" "$records" "$run") || ! merge_id=$(job_id "$reply"); then
  echo "submit.sh: the merge job was not submitted; cancelling array $array_id" >&2
  scancel "$array_id" || true
  exit 1
fi
echo "merge $merge_id"
echo "$merge_id" >>"$records/submit.jobs"
