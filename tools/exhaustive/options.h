// options.h -- the command line of scalbf-exhaustive.
#ifndef SCALBF_EXHAUSTIVE_OPTIONS_H
#define SCALBF_EXHAUSTIVE_OPTIONS_H

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fenv_util.h"

namespace scalbf_exhaustive {

extern const std::string_view kUsage;

// A command line that cannot be run; what() is the one line to show.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  bool help = false;
  std::vector<float> xs;   // exponent sweep: every fn for each of these x; empty: none
  std::vector<float> fns;  // value sweep: every x for each of these fn; empty: none
  std::vector<float> call_xs;  // call sweep: every fn for each of these x; empty: none
  std::vector<scalbf_util::RoundingDirection> directions;
  std::uint64_t stride = 1;  // every stride-th bit pattern of the swept operand
  unsigned threads = 1;
  std::uint64_t shard = 0, shards = 1;  // run part `shard` of `shards` (<= 2**32) equal parts
  std::string record;  // where to write the shard's record; empty: nowhere
};

// The CPUs this process may run on: its affinity mask, as taskset, cgroups
// and batch schedulers set it; at least 1.
unsigned available_cpus();

// Reads the arguments that follow the program name; throws UsageError.
Options parse_options(std::span<char* const> args);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_OPTIONS_H
