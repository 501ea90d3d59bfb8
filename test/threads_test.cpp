// Threads that call __ieee754_scalbf at the same time, each in its own
// rounding direction, checking every result and its flags: the routine must
// read only the calling thread's floating-point environment and keep no state
// from one call to the next.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "binary32_values.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "scalbf.h"

namespace {

using namespace scalbf_test::values;
using libm::fp::from_bits;
using libm::fp::to_bits;
using scalbf_util::kRoundingDirections;

constexpr std::array kCases{
    Case{"overflow", kOne, k128,
         {{{kPlusInf, kOverflow}, {kPlusInf, kOverflow}, {kMax, kOverflow}, {kMax, kOverflow}}}},
    Case{"negative overflow, clamped", kMinusOne, k1e30,
         {{{kMinusInf, kOverflow}, {kMinusMax, kOverflow}, {kMinusInf, kOverflow},
           {kMinusMax, kOverflow}}}},
    Case{"underflow", kOne, kMinus150,
         {{{kPlusZero, kUnderflow}, {kLeastSubnormal, kUnderflow}, {kPlusZero, kUnderflow},
           {kPlusZero, kUnderflow}}}},
    Case{"negative underflow, clamped", kMinusOne, kMinus1e30,
         {{{kMinusZero, kUnderflow}, {kMinusZero, kUnderflow}, {kMinusLeastSubnormal, kUnderflow},
           {kMinusZero, kUnderflow}}}},
    Case{"inexact subnormal", kOneAndHalf, kMinus149,
         {{{0x0000'0002, kUnderflow}, {0x0000'0002, kUnderflow}, {kLeastSubnormal, kUnderflow},
           {kLeastSubnormal, kUnderflow}}}},
    Case{"rounds to the least normal or not", 0x3FFF'FFFF /* 2 - 2^-23 */, kMinus127,
         {{{kLeastNormal, kUnderflow}, {kLeastNormal, kUnderflow},
           {kLargestSubnormal, kUnderflow}, {kLargestSubnormal, kUnderflow}}}},
    Case{"negative inexact subnormal", 0xBFA0'0000 /* -1.25 */, kMinus149,
         {{{kMinusLeastSubnormal, kUnderflow}, {kMinusLeastSubnormal, kUnderflow},
           {0x8000'0002, kUnderflow}, {kMinusLeastSubnormal, kUnderflow}}}},
    Case{"exact", kOneAndHalf, kFour, same({0x41C0'0000, kNone})},
    Case{"exact least subnormal", kOne, kMinus149, same({kLeastSubnormal, kNone})},
    Case{"exact largest finite", 0x3FFF'FFFF /* 2 - 2^-23 */, k127, same({kMax, kNone})},
    Case{"zero times inf", kPlusZero, kPlusInf, same({kAnyQuietNaN, kInvalid})},
    Case{"inf over inf", kMinusInf, kMinusInf, same({kAnyQuietNaN, kInvalid})},
    Case{"finite over inf", kMinusThree, kMinusInf, same({kMinusZero, kNone})},
    Case{"non whole exponent, 0/0", kOne, kTwoAndHalf, same({kAnyQuietNaN, kNonWhole})},
    Case{"signaling NaN", kSignalingNaN, kOne, same({kAnyQuietNaN, kInvalid})},
};

constexpr int kThreadsPerDirection = 2;
constexpr int kRounds = 20'000;  // passes over kCases in each thread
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
    for (const Case& c : kCases) {
      float result;
      const int raised = scalbf_util::exceptions_raised_by(
          [&] { result = __ieee754_scalbf(from_bits(c.x), from_bits(c.fn)); });
      const Outcome& want = c.expected[direction];
      const bool result_ok = want.bits == kAnyQuietNaN ? libm::fp::is_quiet_nan(result)
                                                       : to_bits(result) == want.bits;
      if (!result_ok || raised != want.exceptions) {
        record_failure(report, std::string(c.what) + " in round " + std::to_string(round) +
                                   ": got " + hex(to_bits(result)) + " [" +
                                   scalbf_util::exception_names(raised) + "], want " +
                                   hex(want.bits) + " [" +
                                   scalbf_util::exception_names(want.exceptions) + "]");
      }
    }
  }
  if (std::fegetround() != mode) record_failure(report, "the rounding direction changed");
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
