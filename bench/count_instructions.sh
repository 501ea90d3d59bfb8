#!/usr/bin/env bash
# count_instructions.sh DRIVER [CALLS]: the routine's own instructions per call
# on each path, counted by callgrind; prints "NAME INSTRUCTIONS" lines.
#
# DRIVER is scalbf-count-driver.  For each name it lists, the driver makes
# CALLS calls (default 102400, 25 rounds of the operand table) under
# callgrind, and the self cost of every function in the called library
# (libscalbf.so: __ieee754_scalbf and its out-of-line part; for the floors,
# libscalbf_bench_floor.so) is summed and divided by CALLS.  Self cost leaves
# out rintf and scalbnf; --skip-plt=no gives the PLT stubs entries of their
# own instead of charging them to the caller, so they are left out too.  The
# figure is an exact count: it does not move with machine noise.
set -euo pipefail
driver=$1
calls=${2:-102400}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for name in $("$driver" --list); do
  case $name in
    floor_*) library=libscalbf_bench_floor.so ;;
    *) library=libscalbf.so ;;
  esac
  valgrind --tool=callgrind --skip-plt=no --callgrind-out-file="$work/$name.out" \
    "$driver" "$name" "$calls" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
  # Lines of the flat profile look like
  #   3,276,800 (23.79%)  ???:__ieee754_scalbf [/path/libscalbf.so.1.0.0]
  # and the library's named functions are summed; its start-up code runs
  # once and has no name ("???:0x...").
  callgrind_annotate --threshold=100 "$work/$name.out" |
    awk -v name="$name" -v library="/$library" -v calls="$calls" '
      index($0, library) && !index($0, "???:0x") { cost = $1; gsub(",", "", cost); self += cost }
      END { if (!self) exit 1; printf "%s %.1f\n", name, self / calls }' ||
    { echo "no cost in $library in the profile of $name" >&2; exit 1; }
done
