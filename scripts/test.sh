#!/usr/bin/env bash
# Builds every cell of the test matrix and runs all their tests in one CTest
# run: native Release, UndefinedBehaviorSanitizer, ThreadSanitizer, each
# Debian cross target under qemu-user with GCC and some with clang, native
# clang-14 and clang-16, and the routine bound to a math library's _scalbnf.
# It prints a table of the cells, then CTest's summary as its last lines.
#   --cells=LIST   only these cells (comma-separated names; default: all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SCALBF_BUILD_DIR:-$root/build/test}
jobs=$(nproc)

usage() { echo "usage: scripts/test.sh [--cells=NAME,...]" >&2; exit 2; }
wanted=""
for argument in "$@"; do
  case $argument in
    --cells=?*) wanted=,${argument#--cells=}, ;;
    *) usage ;;
  esac
done

# cell NAME CMAKE-ARGUMENT...: one cell of the matrix, built in build/NAME,
# whose tests are named NAME.*
cells=()
declare -A cell_args
cell() {
  local name=$1
  shift
  cells+=("$name")
  cell_args[$name]=$(printf '%q ' "$@")
}
toolchains=$root/cmake/toolchains
cell native
cell ubsan -DSCALBF_SANITIZER=undefined
cell tsan -DSCALBF_SANITIZER=thread -DSCALBF_TEST_LABELS=threads
cell ppc -DCMAKE_TOOLCHAIN_FILE="$toolchains/powerpc-linux-gnu.cmake"
cross_cells=(i686:i686-linux-gnu aarch64:aarch64-linux-gnu armhf:arm-linux-gnueabihf
  s390x:s390x-linux-gnu riscv64:riscv64-linux-gnu ppc64:powerpc64-linux-gnu
  ppc64le:powerpc64le-linux-gnu mips:mips-linux-gnu)
for entry in "${cross_cells[@]}"; do
  cell "${entry%%:*}" -DCMAKE_TOOLCHAIN_FILE="$toolchains/${entry#*:}.cmake"
done
for triplet in powerpc-linux-gnu aarch64-linux-gnu s390x-linux-gnu riscv64-linux-gnu; do
  cell "clang-${triplet%%-*}" -DCMAKE_TOOLCHAIN_FILE="$toolchains/$triplet-clang.cmake"
done
# The other native cells run the emulated cells' strided slices: the 2**34
# calls of native's slices, four times over, would be most of the matrix's
# time on two cores; their builds' full exponent lines are run once, as
# records (docs/portability.md).
for version in 14 16; do
  cell "clang$version" -DCMAKE_C_COMPILER="clang-$version" -DCMAKE_CXX_COMPILER="clang++-$version" \
    -DSCALBF_SAMPLED_SLICES=ON
done
standin=$build/standin-math
cell standin -DSCALBF_MATH_LIBRARY="$standin/libscalbf_standin_m.so;m" \
  -DCMAKE_INSTALL_RPATH="$standin" -DSCALBF_SAMPLED_SLICES=ON

selected=()
for name in "${cells[@]}"; do
  [[ -z $wanted || $wanted == *,$name,* ]] && selected+=("$name")
done
for name in ${wanted//,/ }; do
  [[ -v cell_args[$name] ]] || { echo "scripts/test.sh: unknown cell '$name'" >&2; usage; }
done

source "$root/scripts/lib/packages.sh"
ensure_packages g++ cmake pkgconf googletest libgtest-dev libmpfr-dev qemu-user \
  g++-i686-linux-gnu g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu \
  g++-riscv64-linux-gnu g++-powerpc-linux-gnu g++-powerpc64-linux-gnu \
  g++-powerpc64le-linux-gnu g++-mips-linux-gnu clang-14 clang-16 libclang-rt-14-dev libclang-rt-16-dev \
  file lintian dpkg-dev groff man-db slurmctld slurmd slurm-client munge nlohmann-json3-dev jq python3

# build_cell NAME: configures and builds it.  A cell that does not build
# gets one failing test in its place, so that CTest's summary shows it.
declare -A build_seconds built
build_cell() {
  local name=$1 dir=$build/$1 start=$SECONDS
  local -a args
  eval "args=(${cell_args[$name]})"
  echo "== building $name"
  if cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSCALBF_WARNINGS_AS_ERRORS=ON \
       -DSCALBF_TEST_PREFIX="$name." "${args[@]}" >"$build/$name.configure.log" 2>&1 &&
     cmake --build "$dir" -j "$jobs" >"$build/$name.build.log" 2>&1; then
    built[$name]=yes
  else
    built[$name]=no
    echo "   $name did not build: see $build/$name.configure.log and $name.build.log"
    mkdir -p "$dir"
    printf 'add_test([=[%s.build]=] "/bin/sh" "-c" [=[tail -30 "%s"; exit 1]=])\n' \
      "$name" "$build/$name.build.log" >"$dir/CTestTestfile.cmake"
  fi
  build_seconds[$name]=$((SECONDS - start))
}

mkdir -p "$build"
if [[ " ${selected[*]} " == *" standin "* ]]; then
  cmake -S "$root/test/standin" -B "$standin" -DCMAKE_BUILD_TYPE=Release \
    >"$build/standin-math.log" 2>&1 &&
    cmake --build "$standin" >>"$build/standin-math.log" 2>&1 ||
    { cat "$build/standin-math.log"; exit 1; }
fi
for name in "${selected[@]}"; do
  build_cell "$name"
done

subdirs=()
for name in "${selected[@]}"; do subdirs+=("\"$name\""); done
echo "subdirs(${subdirs[*]})" >"$build/CTestTestfile.cmake"
echo "== testing ${selected[*]}"
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure >"$build/ctest.log" 2>&1 || status=$?

# The table, from CTest's log of every test's output: per cell, the tests
# passed and failed, the calls the sweep slices and shards checked, and the
# time spent building and in its tests.
awk -v cells="${selected[*]}" -v builds="$(for n in "${selected[@]}"; do
      printf '%s=%s:%s ' "$n" "${build_seconds[$n]}" "${built[$n]}"; done)" '
  BEGIN {
    n = split(cells, order, " ")
    split(builds, entries, " ")
    for (i in entries) {
      split(entries[i], kv, "="); split(kv[2], bs, ":")
      seconds[kv[1]] = bs[1]; ok[kv[1]] = bs[2]
    }
  }
  /^[0-9]+\/[0-9]+ Testing: / {
    test = $3; cell = test; sub(/\..*/, "", cell)
    sweep = test ~ /\.exhaustive\.(exponent|value|shard)\./
  }
  sweep && /^[0-9]+ passed, [0-9]+ failed$/ { calls_ok[cell] += $1; calls_bad[cell] += $3 }
  /^Test time = / { test_time[cell] += $4 }
  /^Test Passed\./ { passed[cell]++ }
  /^Test (Failed|Not Run)/ { failed[cell]++ }
  END {
    printf "%-14s %7s %7s %14s %8s %8s %8s\n", "cell", "passed", "failed",
           "sweep passed", "failed", "build s", "tests s"
    for (i = 1; i <= n; i++) {
      c = order[i]
      printf "%-14s %7d %7d %14.0f %8.0f %8d %8.1f%s\n", c, passed[c], failed[c],
             calls_ok[c], calls_bad[c], seconds[c], test_time[c],
             ok[c] == "yes" ? "" : "  (did not build)"
    }
  }' "$build/Testing/Temporary/LastTest.log"
echo "== every test's output: $build/Testing/Temporary/LastTest.log; CTest's: $build/ctest.log"
sed -n '/tests passed, .* tests failed out of/,$p' "$build/ctest.log"
exit "$status"
