#!/usr/bin/env bash
# count_cells.sh [TOOLCHAINS]: builds the count driver for every cell of the
# portability matrix and prints the table of instructions per call (cell x
# path), each cell counted by count_emulated.sh.
#
# The cells are x86-64 with g++, clang++-14 and clang++-16 (those installed),
# and one cell per toolchain file TOOLCHAINS/<triplet>[-clang].cmake
# (default: cmake/toolchains of the repository), with the cross sysroot
# /usr/<triplet>.  Build trees go to SCALBF_BUILD_DIR (default build-cells/
# in the repository), one per cell; builds use 4 jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchains=$(cd "${1:-$root/cmake/toolchains}" && pwd)
out=${SCALBF_BUILD_DIR:-$root/build-cells}
source "$root/scripts/lib/packages.sh"
ensure_packages "${count_cells_packages[@]}"
mkdir -p "$out"

# build CELL CMAKE-ARGUMENT...: configures and builds the driver of one cell.
build() {
  local cell=$1
  shift
  cmake -S "$root" -B "$out/$cell" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DSCALBF_BUILD_BENCHMARKS=ON "$@" >"$out/$cell.configure.log" 2>&1 &&
    cmake --build "$out/$cell" --target scalbf_count_driver -j 4 >"$out/$cell.build.log" 2>&1 ||
    { echo "count_cells.sh: $cell does not build; see $out/$cell.*.log" >&2; return 1; }
}

# row CELL QEMU [SYSROOT]: one line of the table, the cell named with its
# compiler and version as CMake found them.
row() {
  local compiler
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER_\(ID\|VERSION\) "\(.*\)")$/\2/p' \
    "$out/$1"/CMakeFiles/*/CMakeCXXCompiler.cmake | paste -sd ' ')
  "$root/bench/count_emulated.sh" "$out/$1" "$2" ${3:+"$3"} >"$out/$1.counts"
  awk -v cell="$1 ($compiler)" '{ line = line " | " $2 } END { print "| " cell line " |" }' \
    "$out/$1.counts"
}

rows=()
build x86_64-gcc -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ && rows+=("$(row x86_64-gcc qemu-x86_64)")
for version in 14 16; do
  command -v "clang++-$version" >/dev/null || continue
  build "x86_64-clang-$version" -DCMAKE_C_COMPILER="clang-$version" \
    -DCMAKE_CXX_COMPILER="clang++-$version" &&
    rows+=("$(row "x86_64-clang-$version" qemu-x86_64)")
done
for file in "$toolchains"/*-linux-gnu*.cmake; do
  cell=$(basename "$file" .cmake)
  triplet=${cell%-clang}
  # The toolchain names its emulator: set(SCALBF_TARGET_QEMU qemu-...).
  qemu=$(sed -n 's/^ *set(SCALBF_TARGET_QEMU \(qemu-[a-z0-9]*\))/\1/p' "$file")
  [[ -n $qemu ]] || { echo "count_cells.sh: $file names no qemu; skipped" >&2; continue; }
  build "$cell" -DCMAKE_TOOLCHAIN_FILE="$file" && rows+=("$(row "$cell" "$qemu" "/usr/$triplet")")
done

names=$("$out/x86_64-gcc/bench/scalbf-count-driver" --list)
echo "| cell | $(paste -sd '|' <<<"$names" | sed 's/|/ | /g') |"
echo "|---|$(while read -r _; do printf -- '---:|'; done <<<"$names")"
printf '%s\n' "${rows[@]}"
