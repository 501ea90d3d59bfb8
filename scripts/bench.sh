#!/usr/bin/env bash
# Builds the benchmarks in a Release tree of their own, times the routine on
# each path against the two floors (Google Benchmark), counts the routine's
# own instructions per call on each path (callgrind), and prints one table.
# Arguments are passed on to scalbf-bench (e.g. --benchmark_min_time=1).
#
# scripts/bench.sh --verifier[=native|powerpc] times the verifier against the
# bare calls instead (bench/verifier_ratio.sh), natively and under qemu-ppc,
# or on the one platform named, and prints their table.  The PowerPC build
# has a tree of its own, the native tree's name with -powerpc.
#   SCALBF_CXX                C++ compiler (default: g++), e.g. clang++-16; the
#                             C compiler, SCALBF_CC, defaults to its C sibling
#                             (clang++-16 -> clang-16, g++-12 -> gcc-12); for
#                             PowerPC, GCC's toolchain file, or clang 16's for
#                             a clang
#   SCALBF_BUILD_DIR          build tree (default: build-bench/ in the repo for
#                             g++, build-bench-COMPILER/ for another)
#   SCALBF_BENCH_REPETITIONS  timed repetitions per benchmark (default 15); the
#                             table shows their median; with --verifier
#                             (default 7) the least and the median
#   SCALBF_BENCH_STRIDE       --verifier: the stride of the native lines
#                             (default 17)
#   SCALBF_BENCH_EMULATED_STRIDE
#                             --verifier: the stride under qemu-ppc (default
#                             257)
#   SCALBF_BENCH_CPU          --verifier: the CPU of every run (default: the
#                             first of this process's affinity mask)
# It reports figures only and fails only when something cannot be built or run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
platforms=""
case ${1-} in
  --verifier) platforms="native powerpc" ;;
  --verifier=native | --verifier=powerpc) platforms=${1#*=} ;;
  --verifier=*) echo "bench.sh: --verifier takes native or powerpc, not '${1#*=}'" >&2; exit 2 ;;
esac
if [[ -n $platforms ]]; then
  shift
  (($# == 0)) || { echo "bench.sh: --verifier takes no further arguments" >&2; exit 2; }
fi
cxx=${SCALBF_CXX:-g++}
cc=${SCALBF_CC:-$(sed -e 's/clang++/clang/' -e 's/g++/gcc/' <<<"$cxx")}
if [[ $cxx == g++ ]]; then default_build=$root/build-bench; else default_build=$root/build-bench-${cxx##*/}; fi
build=${SCALBF_BUILD_DIR:-$default_build}
source "$root/scripts/lib/packages.sh"
packages=("${bench_packages[@]}")
[[ -z $platforms ]] || packages+=("${bench_verifier_packages[@]}")
[[ $platforms != *powerpc* ]] || packages+=("${bench_powerpc_packages[@]}")
ensure_packages "${packages[@]}"
for compiler in "$cxx" "$cc"; do
  command -v -- "$compiler" >/dev/null || { echo "bench.sh: no compiler '$compiler'" >&2; exit 2; }
done

# configure_and_build TREE TARGETS CMAKE-ARGUMENT...: a Release tree with the
# benchmarks; TARGETS separated by spaces.
configure_and_build() {
  local tree=$1 targets=$2
  shift 2
  echo "== building $tree"
  mkdir -p "$tree"
  cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DSCALBF_BUILD_BENCHMARKS=ON "$@" >"$tree/configure.log" || { cat "$tree/configure.log"; exit 1; }
  # shellcheck disable=SC2086  # the targets, one word each
  cmake --build "$tree" --target $targets -j "$(nproc)" >"$tree/build.log" ||
    { tail -50 "$tree/build.log"; exit 1; }
}

if [[ -n $platforms ]]; then
  repetitions=${SCALBF_BENCH_REPETITIONS:-7}
  cpus=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  cpu=${SCALBF_BENCH_CPU:-${cpus%%[,-]*}}
  targets="scalbf-exhaustive scalbf_bare_line"
  rows=()
  for platform in $platforms; do
    if [[ $platform == native ]]; then
      tree=$build stride=${SCALBF_BENCH_STRIDE:-17} counting="" suffix=""
      configure_and_build "$tree" "$targets" -DSCALBF_BUILD_VERIFIER=ON \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc"
    else
      # qemu under callgrind, on 2**16 calls a line.
      tree=$build-powerpc stride=${SCALBF_BENCH_EMULATED_STRIDE:-257} counting=--count-stride=65537
      suffix=-emulated
      toolchain=powerpc-linux-gnu.cmake
      [[ ${cxx##*/} != clang++* ]] || toolchain=powerpc-linux-gnu-clang.cmake
      configure_and_build "$tree" "$targets" -DSCALBF_BUILD_VERIFIER=ON \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain"
      platform="qemu-ppc"
    fi
    echo "== timing $platform: stride $stride, $repetitions repetitions on CPU $cpu" \
      "(runs: $tree/verifier-runs.txt)${counting:+, then counting instructions (${counting#--})}"
    row=$("$root/bench/verifier_ratio.sh" --platform="$platform" --cpu="$cpu" --stride="$stride" \
      --repetitions="$repetitions" --runs="$tree/verifier-runs.txt" ${counting:+"$counting"} \
      "$tree/bench/scalbf-bare-line$suffix" "$tree/tools/exhaustive/scalbf-exhaustive$suffix")
    rows+=("$row")
  done
  echo
  header="$(lscpu | sed -n 's/^Model name: *//p'), CPU $cpu; $("$cxx" --version | head -1)"
  [[ $platforms != *powerpc* ]] || header+="; $(qemu-ppc --version | head -1)"
  echo "$header; CPU seconds, least / median of $repetitions; qemu's own instructions per call"
  echo "| platform | line | calls | bare s | verifier s | verifier / bare | bare instructions | verifier instructions | verifier / bare |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
  exit 0
fi

repetitions=${SCALBF_BENCH_REPETITIONS:-15}
configure_and_build "$build" "scalbf_bench scalbf_count_driver" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc"

echo "== timing, $repetitions repetitions in random order (console output: $build/bench.log)"
"$build/bench/scalbf-bench" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$build/bench.json" --benchmark_out_format=json "$@" >"$build/bench.log" 2>&1 ||
  { cat "$build/bench.log"; exit 1; }

echo "== counting instructions under callgrind"
"$root/bench/count_instructions.sh" "$build/bench/scalbf-count-driver" >"$build/instructions.txt"

# One line per benchmark: "name nanoseconds", named as the count driver names
# them; the table follows the driver's order.
jq -r '.benchmarks[] | select(.aggregate_name == "median")
       | "\(.run_name | sub("^scalbf/"; "") | sub("^floor/"; "floor_")) \(.time_per_call * 1e9)"' \
  "$build/bench.json" >"$build/times.txt"

echo
echo "$(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; $("$cxx" --version | head -1); median of $repetitions"
awk '
  FNR == NR { time[$1] = $2; next }
  { order[++count] = $1; instructions[$1] = $2 }
  END {
    floor = time["floor_pair"]
    printf "| %-14s | %11s | %19s | %21s |\n", "path", "ns per call", "ratio to pair floor", "instructions per call"
    printf "|%s|%s|%s|%s|\n", "----------------", "------------:", "--------------------:", "----------------------:"
    for (i = 1; i <= count; ++i) {
      name = order[i]
      ns = (name in time) ? sprintf("%.2f", time[name]) : "-"
      ratio = (name in time && floor) ? sprintf("%.2f", time[name] / floor) : "-"
      printf "| %-14s | %11s | %19s | %21s |\n", name, ns, ratio, instructions[name]
    }
  }' "$build/times.txt" "$build/instructions.txt"
