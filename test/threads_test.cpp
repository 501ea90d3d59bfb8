// Threads that call __ieee754_scalbf at the same time, each in its own
// rounding direction, checking every result and its flags over the table of
// cases: the routine must read only the calling thread's floating-point
// environment and keep no state from one call to the next.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fenv_util.h"
#include "fp_bits.h"
#include "outcome.h"
#include "scalbf.h"
#include "scalbf_cases.h"

namespace {

using namespace scalbf_test::cases;
using libm::fp::from_bits;
using scalbf_test::Case;
using scalbf_util::kRoundingDirections;
using scalbf_util::Observed;
using scalbf_util::Outcome;

constexpr int kThreadsPerDirection = 2;
constexpr int kRounds = 4'000;  // passes over the table in each thread
constexpr int kFailuresShown = 5;

struct ThreadReport {
  long failures = 0;
  std::string first_failures;
};

void record_failure(ThreadReport& report, const std::string& what) {
  if (report.failures++ < kFailuresShown) report.first_failures += "  " + what + "\n";
}

void check_cases(std::size_t direction, std::latch& start, ThreadReport& report) {
  const int mode = kRoundingDirections[direction].mode;
  const scalbf_util::ScopedRounding rounding(mode);
  start.arrive_and_wait();
  for (int round = 0; round < kRounds; ++round) {
    for (const std::span<const Case> group : kAllCases) {
      for (const Case& c : group) {
        Observed got{};
        got.exceptions = scalbf_util::exceptions_raised_by(
            [&] { got.result = __ieee754_scalbf(from_bits(c.x), from_bits(c.fn)); });
        const Outcome& want = c.expected[direction];
        if (!scalbf_util::matches(want, got))
          record_failure(report, std::string(c.what) + " in round " + std::to_string(round) +
                                     ": got " + describe(got) + ", want " + describe(want));
      }
    }
  }
  if (scalbf_util::current_rounding() != mode)
    record_failure(report, "the rounding direction changed");
}

TEST(Threads, EachInItsOwnRoundingDirection) {
  constexpr std::size_t kThreads = kThreadsPerDirection * kRoundingDirections.size();
  std::vector<ThreadReport> reports(kThreads);
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
      threads.emplace_back(check_cases, t % kRoundingDirections.size(), std::ref(start),
                           std::ref(reports[t]));
  }
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(reports[t].failures, 0)
        << "thread " << t << " (" << kRoundingDirections[t % kRoundingDirections.size()].name
        << "), first failures:\n"
        << reports[t].first_failures;
  }
}

}  // namespace
