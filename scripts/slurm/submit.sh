#!/usr/bin/env bash
# Submits the exhaustive verification to Slurm: a job array with one shard a
# task, each writing DIR/shard-I.json, and a merge job that runs once every
# task has succeeded and writes merge's whole output to DIR/merged.txt.
# Prints "array ID" and "merge ID".
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
  cat <<'EOF'
Usage: submit.sh --verifier=PATH --shards=N --records=DIR [OPTION]...
                 [-- scalbf-exhaustive options]
Runs scalbf-exhaustive as a Slurm job array of N shards and merges the shard
records once all of them have succeeded.

  --verifier=PATH       the scalbf-exhaustive program; every node must see it
                        at the same path
  --shards=N            the number of shards, one array task each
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

fail() {
  echo "submit.sh: $*" >&2
  exit 2
}

positive='^[1-9][0-9]{0,8}$'
verifier='' shards='' records='' cpus='' throttle='' only=''
sbatch_options=()
while (($#)); do
  case $1 in
    --verifier=*) verifier=${1#*=} ;;
    --shards=*) shards=${1#*=} ;;
    --records=*) records=${1#*=} ;;
    --cpus-per-task=*) cpus=${1#*=} ;;
    --throttle=*) throttle=${1#*=} ;;
    --only=*) only=${1#*=} ;;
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
if [ -n "$only" ]; then
  IFS=, read -r -a items <<<"$only"
  for item in "${items[@]}"; do
    [[ $item =~ ^(0|[1-9][0-9]*)(-(0|[1-9][0-9]*))?$ ]] || fail "invalid --only item '$item'"
    first=${BASH_REMATCH[1]} last=${BASH_REMATCH[3]:-${BASH_REMATCH[1]}}
    ((first <= last && last < shards)) || fail "--only item '$item' is not within 0-$((shards - 1))"
  done
  array=$(IFS=,; echo "${items[*]}")
fi
array+=${throttle:+%$throttle}

# These belong to submit.sh: the array, the dependency, and what each task runs.
for option in "${sbatch_options[@]}"; do
  case $option in
    --array* | -a* | --dependency* | -d* | --wrap*)
      fail "--sbatch-option '$option' is set by submit.sh itself" ;;
  esac
done
for option in "${verifier_options[@]}"; do
  case $option in
    merge | --shard* | --threads* | --record*)
      fail "scalbf-exhaustive option '$option' is set by submit.sh itself" ;;
  esac
done

mkdir -p -- "$records" || fail "cannot create --records '$records'"
[ -w "$records" ] || fail "--records '$records' is not writable"
records=$(realpath -- "$records")

# sbatch --parsable prints "ID" or "ID;CLUSTER".
job_id() {
  local id=${1%%;*}
  [[ $id =~ ^[0-9]+$ ]] || { echo "submit.sh: unexpected reply from sbatch: '$1'" >&2; return 1; }
  echo "$id"
}

reply=$(sbatch --parsable "${sbatch_options[@]}" \
  --job-name=scalbf-shards --array="$array" ${cpus:+--cpus-per-task="$cpus"} \
  --output="$records/shard-%a.log" \
  "$here/shard.sbatch" "$verifier" "$records" "$shards" "${verifier_options[@]}")
array_id=$(job_id "$reply")
echo "array $array_id"

if ! reply=$(sbatch --parsable "${sbatch_options[@]}" \
  --job-name=scalbf-merge --dependency="afterok:$array_id" --kill-on-invalid-dep=yes \
  --output="$records/merge.log" \
  "$here/merge.sbatch" "$verifier" "$records") || ! merge_id=$(job_id "$reply"); then
  echo "submit.sh: the merge job was not submitted; cancelling array $array_id" >&2
  scancel "$array_id" || true
  exit 1
fi
echo "merge $merge_id"
