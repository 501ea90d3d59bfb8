// plan.h -- what a run of scalbf-exhaustive checks: its sweeps as lines of
// calls, numbered from 0 over the whole run, and the part a shard runs.
//
// A line holds one operand fixed and one rounding direction, and sweeps the
// other operand:
//   exponent  every bit pattern of fn, for one x: result and flags
//   value     every bit pattern of x, for one fn: result and flags
//   call      every bit pattern of fn, for one x: the calls into the math
//             library
//   cross     every whole fn of the cross ranges (302..64999 and its
//             negative), for one x: result and flags
// With a stride K, a line takes every K-th of its operands: 0, K, 2K, ...
// The lines over bit patterns may take some ranges of them alone (the
// NaNs, say): a line for each range, its operands counted from the range's
// first pattern.  The plan is fixed by its lists, ranges and stride; the record of each shard
// carries them (plan_json), and merge rebuilds the plan from there
// (plan_from_json) to check every number a record states.
#ifndef SCALBF_EXHAUSTIVE_PLAN_H
#define SCALBF_EXHAUSTIVE_PLAN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fenv_util.h"
#include "fp_bits.h"

namespace scalbf_exhaustive {

enum class Sweep { exponent, value, call, cross };

// At most this many shards, so that a shard's bounds are computed exactly.
inline constexpr std::uint64_t kMaxShards = std::uint64_t{1} << 32;

// A whole-number range of fn for the cross sweep, both ends included.
struct FnRange {
  int first, last;
  friend bool operator==(const FnRange&, const FnRange&) = default;
};

// A range of bit patterns of the swept operand, both ends included.
struct PatternRange {
  std::uint32_t first, last;
  friend bool operator==(const PatternRange&, const PatternRange&) = default;
};

// Every bit pattern, and the NaNs alone (either sign).
inline const std::vector<PatternRange> kEveryPattern{{0x0000'0000u, 0xFFFF'FFFFu}};
inline const std::vector<PatternRange> kNaNPatterns{{0x7F80'0001u, 0x7FFF'FFFFu},
                                                    {0xFF80'0001u, 0xFFFF'FFFFu}};

// The lists that fix a plan; each sweep's list empty when it does not run.
struct PlanLists {
  std::vector<float> exponent_xs, value_fns, call_xs, cross_xs;
  std::vector<FnRange> cross_fns;
  std::vector<scalbf_util::RoundingDirection> directions;
  std::uint64_t stride = 1;
  // The bit patterns that the exponent, value and call lines sweep.
  std::vector<PatternRange> swept = kEveryPattern;
};

struct Line {
  Sweep sweep;
  float fixed;  // x, or fn for a value line
  scalbf_util::RoundingDirection direction;
  std::uint64_t first;  // the plan's number of the line's first call
  std::uint64_t calls;
  std::uint32_t first_pattern = 0;  // of the swept operand, on a line over bit patterns
};

class Plan {
 public:
  Plan(PlanLists lists, std::uint64_t shards);

  const PlanLists& lists() const { return lists_; }
  const std::vector<Line>& lines() const { return lines_; }
  std::uint64_t calls() const { return calls_; }
  std::uint64_t shards() const { return shards_; }
  // The calls [first, end) of shard `index`: equal parts, in order.
  std::pair<std::uint64_t, std::uint64_t> shard_calls(std::uint64_t index) const;
  // The line that holds call `call` (< calls()).
  const Line& line_of(std::uint64_t call) const;
  // The operands (x, fn) of a line's i-th call.
  std::pair<float, float> operands(const Line& line, std::uint64_t i) const;
  // The same, for the lines of a sweep known where their calls are made:
  // the operands of line's calls, from a copy of what they are made of, so
  // that the loop over them branches on the sweep once and keeps the copy
  // in registers.
  template <Sweep kSweep>
  struct LineOperands {
    float fixed;
    std::uint64_t stride;
    const int* cross_fns;
    std::uint32_t first_pattern;

    std::pair<float, float> operator()(std::uint64_t i) const {
      const std::uint64_t k = i * stride;
      if constexpr (kSweep == Sweep::cross) {
        return {fixed, static_cast<float>(cross_fns[static_cast<std::size_t>(k)])};
      } else {
        const float swept = libm::fp::from_bits(first_pattern + static_cast<std::uint32_t>(k));
        if constexpr (kSweep == Sweep::value) return {swept, fixed};
        return {fixed, swept};
      }
    }
  };
  template <Sweep kSweep>
  LineOperands<kSweep> operands_of(const Line& line) const {
    return {line.fixed, lists_.stride, cross_fn_values_.data(), line.first_pattern};
  }

 private:
  PlanLists lists_;
  std::uint64_t shards_;
  std::vector<Line> lines_;
  std::uint64_t calls_ = 0;
  std::vector<int> cross_fn_values_;  // the cross ranges' fn, in order
};

// The default lists of the sweeps, and the cross sweep's fn ranges.
std::vector<float> default_exponent_xs();
std::vector<float> default_value_fns();
std::vector<float> default_call_xs();
std::vector<float> default_cross_xs();
std::vector<FnRange> default_cross_fns();

// A plan description that is not one (merge reports it as malformed).
struct PlanError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The plan as a record holds it: the same in every shard of a run, and its
// SHA-256 the plan's fingerprint.  plan_from_json reads it back, lists and
// shard count, and throws PlanError for what plan_json would never write.
nlohmann::json plan_json(const Plan& plan);
Plan plan_from_json(const nlohmann::json& plan);
std::string plan_fingerprint(const nlohmann::json& plan);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_PLAN_H
