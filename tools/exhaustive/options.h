// options.h -- the command line of scalbf-exhaustive.
#ifndef SCALBF_EXHAUSTIVE_OPTIONS_H
#define SCALBF_EXHAUSTIVE_OPTIONS_H

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plan.h"

namespace scalbf_exhaustive {

extern const std::string_view kUsage;

// The stride of --quick: every class of both operands in 1.4e9 calls, well
// under a minute of one core natively (docs/verification.md has a measured
// time).
inline constexpr std::uint64_t kQuickStride = 8191;

// A command line that cannot be run; what() is the one line to show.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  bool help = false;
  PlanLists lists;
  std::optional<unsigned> threads;      // default: the CPUs of the affinity mask
  std::uint64_t shard = 0, shards = 1;  // run part `shard` of `shards` equal parts
  std::string record;                   // where to write the shard's record; empty: nowhere
  std::string library;                  // the shared object to test; empty: the linked one
  std::string submission;               // the Slurm job array that runs the shard, if any
  double timeout = 10;                  // seconds a call may take before the run is stopped
};

// Reads the arguments that follow the program name; throws UsageError.
Options parse_options(std::span<char* const> args);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_OPTIONS_H
