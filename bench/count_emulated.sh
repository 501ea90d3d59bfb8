#!/usr/bin/env bash
# count_emulated.sh BUILD QEMU [SYSROOT]: the routine's own instructions per
# call on each path, counted from qemu-user's trace of the executed code;
# prints "NAME INSTRUCTIONS" lines, as count_instructions.sh does.
#
# BUILD is a build tree with the target scalbf_count_driver built (natively
# or cross); QEMU the qemu-user program of its target (qemu-ppc, ...);
# SYSROOT the target's loader and libraries (default: none, for a native
# tree).  For each name the driver lists, the driver makes four calls under
#   QEMU -singlestep -d in_asm,exec,nochain -dfilter RANGES
# (-one-insn-per-tb from qemu 8.1 on), which translates one instruction per
# block (a MIPS delay slot is a block of its own) and logs each block as it
# is translated and each time it runs.  RANGES are the functions defined in
# the library's source file (e_scalbf.cpp, or floor.cpp for the floors) at
# the base the loader reports, so rintf, scalbnf, PLT entries and
# linker-made call stubs are not counted, while code the compiler adds to
# the object (i686's __x86.get_pc_thunk.bx) is.  A call runs from one arrival
# at the entry of the called function to the next, so the first three calls
# are counted and what runs after the last (the library's finalizers, which
# share i686's thunk) is not.  The calls take the same branches: if their
# counts differ, the script fails.
set -euo pipefail
build=$(cd "$1" && pwd)
qemu=$2
sysroot=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib/packages.sh"
ensure_packages "${count_emulated_packages[@]}"
driver=$build/bench/scalbf-count-driver
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_qemu=("$qemu")
[[ -n $sysroot ]] && run_qemu+=(-L "$sysroot" -E "LD_LIBRARY_PATH=$sysroot/lib")
if "$qemu" -h | grep -q '^-one-insn-per-tb'; then
  one_instruction_per_block=-one-insn-per-tb
else
  one_instruction_per_block=-singlestep
fi

# functions_of SOURCE_OBJECT LIBRARY: "NAME OFFSET SIZE" for each function
# defined in SOURCE_OBJECT, OFFSET being where its code starts in LIBRARY,
# from the load address.  On Arm, bit 0 of a Thumb function's symbol is its
# mode, not its place; on 64-bit PowerPC ELFv1 the symbol is a descriptor in
# .opd, and a relative relocation there holds the code's offset.
functions_of() {
  local names opd arm=0
  names=$(readelf -sW "$1" | awk '$4 == "FUNC" && $(NF - 1) != "UND" { print $NF }')
  opd=$(readelf -SW "$2" | sed -n 's/^ *\[ *\([0-9]*\)\] \.opd .*/\1/p')
  readelf -hW "$2" | grep -q 'Machine: *ARM$' && arm=1
  readelf -sW "$2" | awk -v names="$names" -v opd="${opd:--}" -v arm="$arm" '
    BEGIN { split(names, list, "\n"); for (i in list) wanted[list[i]] = 1 }
    /^Symbol table .\.symtab/ { in_symtab = 1 }
    in_symtab && $4 == "FUNC" && ($NF in wanted) && !seen[$NF]++ {
      print $NF, "0x" $2, $3, ($(NF - 1) == opd ? "descriptor" : arm ? "arm" : "code")
    }' | while read -r name value size kind; do
    case $kind in
      descriptor)
        value=0x$(readelf -rW "$2" | awk -v at="$(printf '%016x' "$value")" \
          '$1 == at && $3 == "R_PPC64_RELATIVE" { print $NF }')
        [[ $value != 0x ]] || { echo "count_emulated.sh: no code for $name" >&2; return 1; }
        ;;
      arm) value=$((value & ~1)) ;;
    esac
    printf '%s 0x%x %d\n' "$name" "$value" "$size"
  done
}

# load_base LOG SONAME: the load address of SONAME, from the loader's
# LD_DEBUG=files report in LOG.
load_base() {
  awk -v file="file=$2 " '
    index($0, file) && /generating link map/ { getline; sub(/.*base: /, ""); print $1; exit }' "$1"
}

routine_library=$(readlink -f "$build/lib/libm/libscalbf.so")
floor_library=$build/bench/libscalbf_bench_floor.so
functions_of "$build/lib/libm/CMakeFiles/scalbf_objects.dir/src/e_scalbf.cpp.o" \
  "$routine_library" >"$work/routine.functions"
functions_of "$build/bench/CMakeFiles/scalbf_bench_floor.dir/floor.cpp.o" \
  "$floor_library" >"$work/floor.functions"

# The bases are known only once the libraries are loaded, and qemu-user maps
# a program the same way on every run: this run finds them, and each traced
# run must report them again.
"${run_qemu[@]}" -E LD_DEBUG=files "$driver" --list >"$work/list.log" 2>&1
names=$("${run_qemu[@]}" "$driver" --list)

for name in $names; do
  case $name in
    floor_scalbnf) entry=scalbf_floor_scalbnf library=$floor_library functions=floor ;;
    floor_pair) entry=scalbf_floor_pair library=$floor_library functions=floor ;;
    *) entry=__ieee754_scalbf library=$routine_library functions=routine ;;
  esac
  soname=$(readelf -dW "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  base=$(load_base "$work/list.log" "$soname")
  [[ -n $base ]] || { echo "count_emulated.sh: the loader did not report $soname" >&2; exit 1; }
  ranges=() entry_address=
  while read -r function offset size; do
    ranges+=("$(printf '0x%x+%d' $((base + offset)) "$size")")
    [[ $function == "$entry" ]] && entry_address=$(printf '%x' $((base + offset)))
  done <"$work/$functions.functions"
  [[ -n $entry_address ]] || { echo "count_emulated.sh: no function $entry" >&2; exit 1; }

  "${run_qemu[@]}" "$one_instruction_per_block" -d in_asm,exec,nochain \
    -dfilter "$(IFS=,; echo "${ranges[*]}")" -D "$work/$name.trace" \
    -E LD_DEBUG=files "$driver" "$name" 4 >"$work/$name.driver.log" 2>&1 ||
    { cat "$work/$name.driver.log" >&2; exit 1; }
  [[ $(load_base "$work/$name.driver.log" "$soname") == "$base" ]] ||
    { echo "count_emulated.sh: $soname moved between runs" >&2; exit 1; }

  # The trace has "IN:" and then a "0xADDRESS: ..." line for each instruction
  # of a block as it is translated, and "Trace ...: HOST [CS_BASE/PC/...]"
  # each time a block runs.  Addresses are compared as hexadecimal text
  # without leading zeros.
  awk -v name="$name" -v entry="$entry_address" '
    function bare(hex) { sub(/^0x/, "", hex); sub(/^0+/, "", hex); return hex }
    /^IN:/ { block = ""; next }
    /^0x[0-9a-f]+:/ {
      pc = bare(substr($1, 1, length($1) - 1))
      if (block == "") { block = pc; size[block] = 0 }
      ++size[block]
      next
    }
    /^Trace / {
      split($0, fields, "[[/]")
      pc = bare(fields[3])
      if (!(pc in size)) { untranslated = pc; exit }
      if (pc == entry) ++calls
      if (calls) count[calls] += size[pc]
    }
    END {
      if (untranslated != "") {
        printf "count_emulated.sh: %s: a block at %s ran untranslated\n", name, untranslated > "/dev/stderr"
        exit 1
      }
      if (calls != 4 || count[1] != count[2] || count[2] != count[3]) {
        printf "count_emulated.sh: %s: %d calls, the first three counted %d, %d, %d\n",
          name, calls, count[1], count[2], count[3] > "/dev/stderr"
        exit 1
      }
      printf "%s %d\n", name, count[1]
    }' "$work/$name.trace"
done
