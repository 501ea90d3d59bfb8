#!/usr/bin/env bash
# check_counters.sh BUILD: checks the emulated count against callgrind on a
# native x86-64 build tree (one with scalbf_count_driver built).  Both
# counters run on every path and floor; the script prints both columns and
# fails if any line differs, so that a fault in count_emulated.sh, which is
# the only counter on the other targets, shows here first.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$here/count_instructions.sh" "$build/bench/scalbf-count-driver" >"$work/callgrind.txt"
"$here/count_emulated.sh" "$build" qemu-x86_64 >"$work/emulated.txt"
# callgrind prints a mean with one decimal; the emulated count is a whole number.
awk 'FNR == NR { callgrind[$1] = $2; next }
     {
       same = (callgrind[$1] + 0 == $2 + 0)
       printf "%-14s callgrind %6s  emulated %4s%s\n", $1, callgrind[$1], $2, same ? "" : "  DIFFERENT"
       if (!same) failed = 1
     }
     END { exit failed }' "$work/callgrind.txt" "$work/emulated.txt"
