#!/usr/bin/env bash
# count_emulated.sh BUILD QEMU [SYSROOT]: the routine's own instructions per
# call on each path, counted on the executed code under qemu-user and gdb;
# prints "NAME INSTRUCTIONS" lines, as count_instructions.sh does.
#
# BUILD is a build tree with the target scalbf_count_driver built (natively
# or cross); QEMU the qemu-user program of its target (qemu-ppc, ...);
# SYSROOT the target's loader and libraries (default: none, for a native
# tree).  For each name the driver lists, the driver runs under QEMU -g, and
# gdb-multiarch (count_emulated.py) single-steps two calls after the first,
# counting the instructions that execute inside the functions defined in the
# library's source file (e_scalbf.cpp, or floor.cpp for the floors): rintf,
# scalbnf, PLT entries and linker-made call stubs are not counted.  The two
# calls take the same branches, so their counts must agree; if they do not,
# the script fails.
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

# The functions defined in SOURCE_OBJECT, as found in LIBRARY: a Python
# list of (name, offset, size, is_descriptor); is_descriptor when the symbol
# is a function descriptor in .opd (64-bit PowerPC ELFv1).
functions_of() {
  local names opd
  names=$(readelf -sW "$1" | awk '$4 == "FUNC" && $(NF - 1) != "UND" { print $NF }')
  opd=$(readelf -SW "$2" | sed -n 's/^ *\[ *\([0-9]*\)\] \.opd .*/\1/p')
  readelf -sW "$2" | awk -v names="$names" -v opd="${opd:--}" '
    BEGIN { split(names, list, "\n"); for (i in list) wanted[list[i]] = 1 }
    /^Symbol table .\.symtab/ { in_symtab = 1 }
    in_symtab && $4 == "FUNC" && ($NF in wanted) && !seen[$NF]++ {
      printf "%s(\"%s\", 0x%s, %d, %s)", sep, $NF, $2, $3, ($(NF - 1) == opd ? "True" : "False"); sep = ", "
    }'
}
routine_library=$(readlink -f "$build/lib/libm/libscalbf.so")
floor_library=$build/bench/libscalbf_bench_floor.so
routine_functions=$(functions_of \
  "$build/lib/libm/CMakeFiles/scalbf_objects.dir/src/e_scalbf.cpp.o" "$routine_library")
floor_functions=$(functions_of \
  "$build/bench/CMakeFiles/scalbf_bench_floor.dir/floor.cpp.o" "$floor_library")

for name in $("${run_qemu[@]}" "$driver" --list); do
  case $name in
    floor_scalbnf) entry=scalbf_floor_scalbnf library=$floor_library functions=$floor_functions ;;
    floor_pair) entry=scalbf_floor_pair library=$floor_library functions=$floor_functions ;;
    *) entry=__ieee754_scalbf library=$routine_library functions=$routine_functions ;;
  esac
  soname=$(readelf -dW "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  # gdb talks to qemu through a socket in the private work directory: no
  # port that another run, or another user, could take or attach to.
  socket=$work/$name.gdb
  "${run_qemu[@]}" -E LD_DEBUG=files -g "$socket" "$driver" "$name" 3 \
    >"$work/$name.driver.log" 2>&1 &
  qemu_pid=$!
  for _ in {1..200}; do [[ -S $socket ]] && break; sleep 0.05; done
  # Stopped in main, the loader has reported the bases (LD_DEBUG=files).
  gdb-multiarch -nx -batch -ex "set pagination off" -ex "set confirm off" \
    -ex "file $driver" -ex "target remote $socket" \
    -ex "break main" -ex "continue" \
    -ex "source $here/count_emulated.py" \
    -ex "python count_calls(load_base('$work/$name.driver.log', '$soname'), [$functions], '$entry', 2)" \
    -ex "continue" >"$work/$name.gdb.log" 2>&1 || true
  wait "$qemu_pid" || { cat "$work/$name.driver.log" "$work/$name.gdb.log" >&2; exit 1; }
  awk -v name="$name" '
    /^count / { counts[++n] = $2 }
    END {
      if (n != 2 || counts[1] != counts[2]) exit 1
      printf "%s %d\n", name, counts[1]
    }' "$work/$name.gdb.log" ||
    { echo "$name: no two equal counts" >&2; cat "$work/$name.gdb.log" >&2; exit 1; }
done
