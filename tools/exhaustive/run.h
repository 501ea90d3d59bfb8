// run.h -- checking a shard's calls on worker threads: each call against the
// model of its outcome or of the calls it makes.  What the checks find goes
// to an observer, chunk by chunk.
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

// The calls a worker takes at a time: a few milliseconds of work, small
// enough to share out evenly, large enough that taking one costs nothing.
// Chunk k of a shard that starts at call `first` is calls
// [first + k * kChunkCalls, first + (k + 1) * kChunkCalls), cut at its end.
inline constexpr std::uint64_t kChunkCalls = 1 << 18;

// Where a worker shows the call it is making, stored before each call (in
// memory shared with the supervisor, whose per-call timeout reads it), in 32
// bits, whose atomics take no lock on any target.
struct CallProgress {
  static constexpr std::uint32_t kIdle = UINT32_MAX;
  // The index in the shard of the worker's chunk (its low 32 bits), or kIdle.
  std::atomic<std::uint32_t> chunk{kIdle};
  // The call's place in the chunk, times two, plus one for the call made
  // again with the caller's flags raised: a call of its own.
  std::atomic<std::uint32_t> position{0};
};

// What the checks tell as they go, from every worker thread at once.
class CheckObserver {
 public:
  // Worker `worker`'s progress, where it shows each call it makes.
  virtual CallProgress& progress(unsigned worker) = 0;
  // A worker takes the chunk of calls [first, end).
  virtual void taken(std::uint64_t first, std::uint64_t end) = 0;
  // It has checked them: `failed` of them failed, and `shown` are the
  // descriptions of those among the run's first kMismatchesShown.
  virtual void checked(std::uint64_t first, std::uint64_t end, std::uint64_t failed,
                       std::vector<std::string> shown) = 0;
  // A line to print that is no mismatch of a call (operands altered).
  virtual void note(std::string line) = 0;

 protected:
  ~CheckObserver() = default;
};

// Checks the plan's calls [first, end) of the routine on `threads` threads,
// chunk by chunk, the calls of the call sweep among them unless
// `call_sweep` is false (the routine's calls cannot be seen), when they are
// neither made nor counted as failed.  Operands handed to `witness`, which
// records what it receives (operand_witness.h), must reach it intact, or the
// calls they stand for fail.
void run_checks(const Plan& plan, std::uint64_t first, std::uint64_t end, Routine routine,
                bool call_sweep, Routine witness, unsigned threads, CheckObserver& observer);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_RUN_H
