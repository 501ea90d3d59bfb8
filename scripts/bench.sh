#!/usr/bin/env bash
# Builds the benchmarks in a Release tree of their own, times the routine on
# each path against the two floors (Google Benchmark), counts the routine's
# own instructions per call on each path (callgrind), and prints one table.
# Arguments are passed on to scalbf-bench (e.g. --benchmark_min_time=1).
#   SCALBF_CXX                C++ compiler (default: g++), e.g. clang++-16; the
#                             C compiler, SCALBF_CC, defaults to its C sibling
#                             (clang++-16 -> clang-16, g++-12 -> gcc-12)
#   SCALBF_BUILD_DIR          build tree (default: build-bench/ in the repo for
#                             g++, build-bench-COMPILER/ for another)
#   SCALBF_BENCH_REPETITIONS  timed repetitions per benchmark (default 15); the
#                             table shows their median
# It reports figures only and fails only when something cannot be built or run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${SCALBF_CXX:-g++}
cc=${SCALBF_CC:-$(sed -e 's/clang++/clang/' -e 's/g++/gcc/' <<<"$cxx")}
if [[ $cxx == g++ ]]; then default_build=$root/build-bench; else default_build=$root/build-bench-${cxx##*/}; fi
build=${SCALBF_BUILD_DIR:-$default_build}
repetitions=${SCALBF_BENCH_REPETITIONS:-15}
source "$root/scripts/lib/packages.sh"
ensure_packages "${bench_packages[@]}"
for compiler in "$cxx" "$cc"; do
  command -v -- "$compiler" >/dev/null || { echo "bench.sh: no compiler '$compiler'" >&2; exit 2; }
done

echo "== building $build"
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DSCALBF_BUILD_BENCHMARKS=ON >"$build/configure.log" ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target scalbf_bench scalbf_count_driver -j "$(nproc)" \
  >"$build/build.log" || { tail -50 "$build/build.log"; exit 1; }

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
