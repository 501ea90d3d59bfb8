#!/usr/bin/env bash
# verifier_ratio.sh [OPTION]... BARE VERIFIER: times the verifier against the
# bare calls on the same lines and prints one row of a Markdown table per
# line: the platform, the line, its calls, the CPU seconds of the bare run
# and of the verifier's (least and median of the repetitions), and the
# ratio verifier / bare of the least and of the medians.
#
# BARE is scalbf-bare-line, VERIFIER scalbf-exhaustive, or their launchers
# of a cross build (NAME-emulated).  The lines are a value line, every x for
# fn = 4, and an exponent line, every fn for x = 1.5, both to nearest: each
# program is given the same line and stride, the verifier with one thread.
# Every run is pinned to one CPU (taskset); in each repetition the lines
# follow one another, and the bare run and the verifier's take turns to go
# first, so that a change of load falls on both alike.  The time of a run
# is its process's user and system time, start-up included: what a user's
# run pays.  The script fails if a run fails, if the verifier finds any
# mismatch, or if the two make different numbers of calls.
#   --platform=NAME    the first column (default: native)
#   --cpu=N            the CPU (default: the first of this process's
#                      affinity mask)
#   --stride=K         every K-th operand of each line (default: 17)
#   --repetitions=N    default: 7
#   --runs=FILE        also write every run there: "line program seconds"
set -euo pipefail
platform=native stride=17 repetitions=7 runs=/dev/null
cpus=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
cpu=${cpus%%[,-]*}
while [[ ${1-} == --* ]]; do
  case $1 in
    --platform=*) platform=${1#*=} ;;
    --cpu=*) cpu=${1#*=} ;;
    --stride=*) stride=${1#*=} ;;
    --repetitions=*) repetitions=${1#*=} ;;
    --runs=*) runs=${1#*=} ;;
    *) echo "verifier_ratio.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
(($# == 2)) || { echo "usage: verifier_ratio.sh [OPTION]... BARE VERIFIER" >&2; exit 2; }
declare -A path=([bare]=$1 [verifier]=$2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

keys=(value exponent)
lines=("--fn=4 --rounding=nearest" "--x=1.5 --rounding=nearest")
names=("value fn=4 nearest" "exponent x=1.5 nearest")

# timed PROGRAM LINE: runs one program on one line, pinned, and prints its
# CPU seconds; its output is left in $work/out.
timed() {
  local program=$1 line=$2 times
  local -a extra=()
  [[ $program == verifier ]] && extra=(--threads=1)
  # shellcheck disable=SC2086  # a line is its options, split at spaces
  times=$( { TIMEFORMAT='%3U %3S'; time taskset -c "$cpu" "${path[$program]}" $line \
    --stride="$stride" "${extra[@]}" >"$work/out" 2>"$work/err"; } 2>&1) ||
    { echo "verifier_ratio.sh: $program failed on $line:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$times"
}

for ((repetition = 0; repetition < repetitions; ++repetition)); do
  for index in "${!lines[@]}"; do
    order=(bare verifier)
    ((repetition % 2)) && order=(verifier bare)
    for program in "${order[@]}"; do
      seconds=$(timed "$program" "${lines[index]}")
      if [[ $program == bare ]]; then
        calls=$(sed -n 's/^\([0-9]*\) calls, checksum .*/\1/p' "$work/out")
      else
        calls=$(sed -n 's/^\([0-9]*\) passed, 0 failed$/\1/p' "$work/out")
        [[ -n $calls ]] || { echo "verifier_ratio.sh: the verifier on ${lines[index]}:" >&2
                             cat "$work/out" >&2; exit 1; }
      fi
      echo "${keys[index]} $program $seconds" >>"$work/runs"
      echo "$calls" >>"$work/calls.$index"
    done
  done
done
for index in "${!lines[@]}"; do
  [[ $(sort -u "$work/calls.$index" | wc -l) == 1 ]] ||
    { echo "verifier_ratio.sh: the two programs made different calls on ${lines[index]}:" \
        "$(sort -u "$work/calls.$index" | paste -sd ' ')" >&2; exit 1; }
done
cp "$work/runs" "$runs"

# least and median of the seconds of one line and program.
statistics() {
  awk -v line="$1" -v program="$2" '$1 == line && $2 == program { print $3 }' "$work/runs" |
    sort -g | awk '{ value[NR] = $1 }
      END { median = NR % 2 ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2
            print value[1], median }'
}
for index in "${!lines[@]}"; do
  read -r bare_least bare_median < <(statistics "${keys[index]}" bare)
  read -r verifier_least verifier_median < <(statistics "${keys[index]}" verifier)
  awk -v platform="$platform" -v line="${names[index]}" -v calls="$(head -1 "$work/calls.$index")" \
    -v bl="$bare_least" -v bm="$bare_median" -v vl="$verifier_least" -v vm="$verifier_median" \
    'BEGIN { printf "| %s | %s | %d | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f |\n",
             platform, line, calls, bl, bm, vl, vm, vl / bl, vm / bm }'
done
