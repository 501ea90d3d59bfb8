#!/usr/bin/env bash
# verifier_ratio.sh [OPTION]... BARE VERIFIER: times the verifier against the
# bare calls on the same lines and prints one row of a Markdown table per
# line: the platform, the line, its calls, the CPU seconds of the bare run
# and of the verifier's (least and median of the repetitions), the ratio
# verifier / bare of the least and of the medians, and, with --count-stride,
# the instructions per call of each and their ratio ("-" without).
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
#   --platform=NAME      the first column (default: native)
#   --cpu=N              the CPU (default: the first of this process's
#                        affinity mask)
#   --stride=K           every K-th operand of each line (default: 17)
#   --repetitions=N      default: 7
#   --runs=FILE          also write every run there: "line program seconds"
#   --count-stride=K     also count the instructions per call of each
#                        program under callgrind, on the lines at stride K;
#                        a run that makes 2 calls is subtracted, so that
#                        start-up drops out.  For the launchers of a cross
#                        build: the emulator's own instructions, what it
#                        executes to run the program.  Not for a native
#                        x86-64 build: valgrind keeps no SSE exception
#                        flags, so the verifier fails under it.  The
#                        verifier's own count is not taken (counted()).
set -euo pipefail
platform=native stride=17 repetitions=7 runs=/dev/null count_stride=""
cpus=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
cpu=${cpus%%[,-]*}
while [[ ${1-} == --* ]]; do
  case $1 in
    --platform=*) platform=${1#*=} ;;
    --cpu=*) cpu=${1#*=} ;;
    --stride=*) stride=${1#*=} ;;
    --repetitions=*) repetitions=${1#*=} ;;
    --runs=*) runs=${1#*=} ;;
    --count-stride=*) count_stride=${1#*=} ;;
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
# The stride of a run of two calls, (2**32 - 1) / stride + 1: its start-up and
# little more.
two_calls_stride=4294967295

# run PROGRAM LINE STRIDE [PREFIX...]: runs one program on one line, pinned,
# under PREFIX, with its output in $work/out and $work/err, and prints the
# number of calls it says it made; fails, showing its output, if the run
# fails or the verifier finds a mismatch.
run() {
  local program=$1 line=$2 run_stride=$3 calls
  shift 3
  local -a extra=()
  [[ $program == verifier ]] && extra=(--threads=1)
  # shellcheck disable=SC2086  # a line is its options, split at spaces
  taskset -c "$cpu" "$@" "${path[$program]}" $line --stride="$run_stride" "${extra[@]}" \
    >"$work/out" 2>"$work/err" ||
    { echo "verifier_ratio.sh: $program failed on $line:" >&2; cat "$work/out" "$work/err" >&2; return 1; }
  if [[ $program == bare ]]; then
    calls=$(sed -n 's/^\([0-9]*\) calls, checksum .*/\1/p' "$work/out")
  else
    calls=$(sed -n 's/^\([0-9]*\) passed, 0 failed$/\1/p' "$work/out")
  fi
  [[ -n $calls ]] ||
    { echo "verifier_ratio.sh: $program on $line said no count:" >&2; cat "$work/out" >&2; return 1; }
  echo "$calls"
}

# timed PROGRAM LINE: the CPU seconds of one run at the stride, and its calls.
timed() {
  local times calls
  times=$( { TIMEFORMAT='%3U %3S'; time run "$1" "$2" "$stride" >"$work/calls"; } 2>&1) ||
    { echo "$times" >&2; return 1; }
  calls=$(<"$work/calls")
  awk -v calls="$calls" '{ printf "%.3f %s\n", $1 + $2, calls }' <<<"$times"
}

for ((repetition = 0; repetition < repetitions; ++repetition)); do
  for index in "${!lines[@]}"; do
    order=(bare verifier)
    ((repetition % 2)) && order=(verifier bare)
    for program in "${order[@]}"; do
      read -r seconds calls < <(timed "$program" "${lines[index]}" || echo failed)
      [[ $seconds != failed ]] || exit 1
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

# counted PROGRAM LINE: instructions per call under callgrind at the count
# stride, the two-call run subtracted.  "-" for the verifier: its calls are
# made in a checking process that its first process ends with SIGKILL once
# they are done, before callgrind reports that process's count.
counted() {
  local program=$1 line=$2 run_stride run_calls calls=() instructions=()
  if [[ $program == verifier ]]; then
    echo -
    return 0
  fi
  local -a callgrind=(valgrind --tool=callgrind --callgrind-out-file=/dev/null
                      --trace-children=yes --smc-check=all-non-file)
  for run_stride in "$count_stride" "$two_calls_stride"; do
    run_calls=$(run "$program" "$line" "$run_stride" "${callgrind[@]}") || return 1
    calls+=("$run_calls")
    # Every process of the run reports its count: a launcher's shell too.
    instructions+=("$(awk '/^==[0-9]+== Collected : / { sum += $NF } END { print sum }' "$work/err")")
  done
  echo $(((instructions[0] - instructions[1]) / (calls[0] - calls[1])))
}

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
  counts=" - | - | - |"
  if [[ -n $count_stride ]]; then
    bare_count=$(counted bare "${lines[index]}")
    verifier_count=$(counted verifier "${lines[index]}")
    counts=$(awk -v b="$bare_count" -v v="$verifier_count" 'BEGIN {
      if (v == "-") printf " %d | - | - |", b
      else printf " %d | %d | %.2f |", b, v, v / b }')
  fi
  awk -v platform="$platform" -v line="${names[index]}" -v calls="$(head -1 "$work/calls.$index")" \
    -v bl="$bare_least" -v bm="$bare_median" -v vl="$verifier_least" -v vm="$verifier_median" \
    -v counts="$counts" \
    'BEGIN { printf "| %s | %s | %d | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f |%s\n",
             platform, line, calls, bl, bm, vl, vm, vl / bl, vm / bm, counts }'
done
