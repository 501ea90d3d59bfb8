// scalbf_bench.cpp -- time per call of __ieee754_scalbf on each of its paths,
// and of the floors, in one run and one loop shape.
//
// Each benchmark iteration makes one call per operand pair of its path
// (kOperandCount of them), consuming every result; the counter time_per_call
// is the CPU time of one call.  The routine and the floors are all reached
// through the executable's PLT, as a user's program reaches the library.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "floor.h"
#include "operands.h"
#include "scalbf.h"

namespace {

using scalbf_bench::kOperandCount;
using scalbf_bench::Operands;
using scalbf_bench::Path;

// call(i) makes the call on operand pair i.
template <typename Call>
void time_calls(benchmark::State& state, Call call) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < kOperandCount; ++i) benchmark::DoNotOptimize(call(i));
  }
  state.counters["time_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kOperandCount,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void routine(benchmark::State& state, Path path) {
  const Operands operands = scalbf_bench::make_operands(path);
  time_calls(state, [&](std::size_t i) { return __ieee754_scalbf(operands.x[i], operands.fn[i]); });
}

// The floors run on the operands of the ordinary path.
void floor_scalbnf(benchmark::State& state) {
  const Operands operands = scalbf_bench::make_operands(Path::kWhole);
  std::vector<int> exponents;
  for (const float fn : operands.fn) exponents.push_back(static_cast<int>(fn));
  time_calls(state,
             [&](std::size_t i) { return scalbf_floor_scalbnf(operands.x[i], exponents[i]); });
}

void floor_pair(benchmark::State& state) {
  const Operands operands = scalbf_bench::make_operands(Path::kWhole);
  time_calls(state,
             [&](std::size_t i) { return scalbf_floor_pair(operands.x[i], operands.fn[i]); });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("floor/scalbnf", floor_scalbnf);
  benchmark::RegisterBenchmark("floor/pair", floor_pair);
  for (const auto& [path, name] : scalbf_bench::kPaths) {
    benchmark::RegisterBenchmark(("scalbf/" + std::string(name)).c_str(), routine, path);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
