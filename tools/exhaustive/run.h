// run.h -- checking a shard's calls on worker threads: each call against the
// model of its outcome or of the calls it makes, with progress on standard
// error and the mismatches on standard output.
#ifndef SCALBF_EXHAUSTIVE_RUN_H
#define SCALBF_EXHAUSTIVE_RUN_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "plan.h"

namespace scalbf_exhaustive {

using Routine = float (*)(float x, float fn);

// Mismatches printed and recorded, at most.
inline constexpr std::uint64_t kMismatchesShown = 20;

struct RunOutcome {
  std::uint64_t checked = 0, failed = 0;
  std::vector<std::string> first_mismatches;  // in the order printed
  double seconds = 0;
  bool stopped = false;  // by `stop`, before every call was checked
};

// Checks the plan's calls [first, end) of `routine` on `threads` threads.
// Operands handed to `witness`, which records what it receives
// (operand_witness.h), must reach it intact, or the calls they stand for
// fail.  Once `stop` is set, the threads end after their current chunk.
RunOutcome run_checks(const Plan& plan, std::uint64_t first, std::uint64_t end, Routine routine,
                      Routine witness, unsigned threads, const std::atomic<bool>& stop);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_RUN_H
