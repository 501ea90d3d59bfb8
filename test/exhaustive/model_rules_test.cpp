// The exhaustive verifier's models on the cases that fix their rules: which
// fn are whole and the exponent they stand for, the tests' table of cases,
// outcome for outcome in each rounding direction, the models of a line
// evaluated once (a table per x, a rule per binade) against the model itself,
// and the calls into the math library.  The model takes its direction as an
// argument and computes in integers: each is asked for one direction while
// the floating-point unit rounds in another, so that one that took the
// unit's would fail.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "call_model.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "model.h"
#include "outcome.h"
#include "scalbf_cases.h"

// The model's entry points as model_integer_only.cpp defines them, for the
// object that exhaustive.model_integer_only reads.
extern "C" {
scalbf_exhaustive::Expected scalbf_model_outcome(std::uint32_t x, std::uint32_t fn,
                                                 int rounding_mode);
scalbf_exhaustive::Expected scalbf_model_fixed_x(std::uint32_t x, int rounding_mode,
                                                 std::uint32_t fn);
scalbf_exhaustive::Expected scalbf_model_fixed_fn(std::uint32_t fn, int rounding_mode,
                                                  std::uint32_t x);
}

namespace {

using libm::fp::from_bits;
using scalbf_exhaustive::capped_whole_exponent;
using scalbf_util::kRoundingDirections;

// Named exhaustive.* in CTest, with the verifier's other tests.
TEST(exhaustive, ModelWholeExponents) {
  struct Case {
    std::uint32_t fn;
    std::optional<int> exponent;
  };
  constexpr Case kCases[] = {
      {0x0000'0000, 0},
      {0x8000'0000, 0},
      {0x0000'0001, std::nullopt},  // least subnormal
      {0x3F7F'FFFF, std::nullopt},  // largest below 1
      {0x3F80'0000, 1},
      {0xBF80'0000, -1},
      {0x3FC0'0000, std::nullopt},  // 1.5
      {0x4020'0000, std::nullopt},  // 2.5
      {0x4296'0000, 75},
      {0xC315'0000, -149},
      {0x4396'0000, 300},
      {0xC396'0000, -300},
      {0x4396'8000, 300},           // 301, capped
      {0xC396'8000, -300},          // -301, capped
      {0x4396'4000, std::nullopt},  // 300.5
      {0x4AFF'FFFF, std::nullopt},  // 2**23 - 0.5, the largest not whole
      {0x4AFF'FFFE, 300},           // 2**23 - 1
      {0xCAFF'FFFE, -300},
      {0x4B00'0000, 300},  // 2**23: from here on all are whole
      {0xCB00'0001, -300},
      {0x7F7F'FFFF, 300},
      {0xFF7F'FFFF, -300},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(capped_whole_exponent(c.fn), c.exponent) << std::hex << c.fn;
}

// The direction the floating-point unit rounds in while the model is asked
// for kRoundingDirections[d]: the next one.
int other_mode(std::size_t d) {
  return kRoundingDirections[(d + 1) % kRoundingDirections.size()].mode;
}

TEST(exhaustive, ModelGivesTheTableOfCases) {
  for (const std::span<const scalbf_test::Case> group : scalbf_test::cases::kAllCases) {
    for (const scalbf_test::Case& c : group) {
      for (std::size_t d = 0; d < kRoundingDirections.size(); ++d) {
        const scalbf_util::ScopedRounding rounding(other_mode(d));
        const scalbf_util::Outcome got =
            scalbf_exhaustive::expected_outcome(c.x, c.fn, kRoundingDirections[d].mode);
        EXPECT_TRUE(got == c.expected[d])
            << testing::PrintToString(c) << ", " << kRoundingDirections[d].name << ": want "
            << describe(c.expected[d]) << ", model " << describe(got);
      }
    }
  }
}

// x of every sign and exponent field (zeros, subnormals, normals,
// infinities and NaNs of both kinds) at the least and greatest significand
// and a few between.
std::vector<std::uint32_t> xs_of_every_binade() {
  std::vector<std::uint32_t> xs;
  for (std::uint32_t binade = 0; binade < 512; ++binade)
    for (std::uint32_t significand : {0x00'0000u, 0x00'0001u, 0x2A'AAABu, 0x40'0000u, 0x7F'FFFFu})
      xs.push_back(binade << 23 | significand);
  return xs;
}

// Every whole fn of -310 ... 310 (past the saturation at +-300 each way),
// and fn of every other kind: -0, infinities, NaNs, values that are not
// whole, whole values far beyond the saturation.
std::vector<std::uint32_t> fns_of_every_kind() {
  std::vector<std::uint32_t> fns;
  for (int n = -310; n <= 310; ++n) fns.push_back(libm::fp::to_bits(static_cast<float>(n)));
  for (std::uint32_t bits : {0x8000'0000u, 0x7F80'0000u, 0xFF80'0000u, libm::fp::kQuietNaN,
                             libm::fp::kSignalingNaN, 0xFFC0'0000u, 0xFF80'0001u, 0x0000'0001u,
                             0x3F00'0000u, 0xC020'0000u, 0x4AFF'FFFFu, 0x4B00'0000u, 0xCF00'0000u,
                             0x7F7F'FFFFu, 0xFF7F'FFFFu})
    fns.push_back(bits);
  return fns;
}

// Where a line's model (line_model_outcome(xs, fns, mode, check) builds
// them for the direction mode and hands check each outcome) differs from
// expected_outcome, in each rounding direction: the first few cases,
// described, and how many there are.
template <typename LineModelOutcome>
void expect_line_model_is_the_model(LineModelOutcome&& line_model_outcome) {
  const std::vector<std::uint32_t> xs = xs_of_every_binade(), fns = fns_of_every_kind();
  std::uint64_t differ = 0;
  std::ostringstream first;
  for (std::size_t d = 0; d < kRoundingDirections.size(); ++d) {
    const scalbf_util::RoundingDirection& direction = kRoundingDirections[d];
    const scalbf_util::ScopedRounding rounding(other_mode(d));
    const auto check = [&](std::uint32_t x, std::uint32_t fn, const scalbf_util::Outcome& got) {
      const scalbf_util::Outcome want = scalbf_exhaustive::expected_outcome(x, fn, direction.mode);
      if (got == want || differ++ >= 5) return;
      first << "\n  x=" << scalbf_util::bit_pattern(x) << " fn=" << scalbf_util::bit_pattern(fn)
            << " " << direction.name << ": model " << describe(want) << ", line's "
            << describe(got);
    };
    line_model_outcome(xs, fns, direction.mode, check);
  }
  EXPECT_EQ(differ, 0u) << "outcomes differ, first:" << first.str();
}

TEST(exhaustive, LineModelFixedXIsTheModel) {
  expect_line_model_is_the_model([](const auto& xs, const auto& fns, int mode, auto&& check) {
    for (std::uint32_t x : xs) {
      const scalbf_exhaustive::FixedXModel model(x, mode);
      for (std::uint32_t fn : fns) check(x, fn, model(fn));
    }
  });
}

TEST(exhaustive, LineModelFixedFnIsTheModel) {
  expect_line_model_is_the_model([](const auto& xs, const auto& fns, int mode, auto&& check) {
    for (std::uint32_t fn : fns) {
      const scalbf_exhaustive::FixedFnModel model(fn, mode);
      for (std::uint32_t x : xs) check(x, fn, model(x));
    }
  });
}

// The entry points that the check without floating point compiles are the
// model: else that check would vouch for other code.  On a 64th of the
// pairs (each x with some ten fn, each fn with some forty x), and those
// that build a line's model for one call on a 256th.
TEST(exhaustive, ModelEntryPointsAreTheModel) {
  expect_line_model_is_the_model([](const auto& xs, const auto& fns, int mode, auto&& check) {
    for (std::size_t i = 0; i < xs.size(); ++i)
      for (std::size_t j = 0; j < fns.size(); ++j) {
        const std::uint32_t x = xs[i], fn = fns[j];
        if ((i * 31 + j) % 64 != 0) continue;
        check(x, fn, scalbf_model_outcome(x, fn, mode));
        if ((i * 31 + j) % 256 != 0) continue;
        check(x, fn, scalbf_model_fixed_x(x, mode, fn));
        check(x, fn, scalbf_model_fixed_fn(fn, mode, x));
      }
  });
}

// No call for a NaN x of any kind or a NaN or infinite fn; rintf alone for a
// fn that is not whole; rintf, then scalbnf(x, n) with n the whole fn, or
// +-65000 beyond +-65000.
TEST(exhaustive, ModelCalls) {
  struct Case {
    std::uint32_t x, fn;
    bool rintf;
    std::optional<int> scalbnf_n;
  };
  constexpr std::uint32_t kOneAndHalf = 0x3FC0'0000;
  constexpr Case kCases[] = {
      {kOneAndHalf, 0x4080'0000, true, 4},
      {0xC040'0000, 0x8000'0000, true, 0},            // -3, -0
      {0x7F80'0000, 0x3F80'0000, true, 1},            // inf, 1
      {kOneAndHalf, 0x477D'E700, true, 64999},
      {kOneAndHalf, 0x477D'E800, true, 65000},
      {kOneAndHalf, 0xC77D'E800, true, -65000},
      {kOneAndHalf, 0x477D'E900, true, 65000},        // 65001
      {kOneAndHalf, 0xC77D'E900, true, -65000},
      {kOneAndHalf, 0x4B00'0000, true, 65000},        // 2**23
      {kOneAndHalf, 0x7F7F'FFFF, true, 65000},        // largest finite
      {kOneAndHalf, 0xFF7F'FFFF, true, -65000},
      {kOneAndHalf, 0x4020'0000, true, std::nullopt},  // 2.5
      {kOneAndHalf, 0x0000'0001, true, std::nullopt},  // least subnormal
      {kOneAndHalf, 0x4AFF'FFFF, true, std::nullopt},  // 2**23 - 0.5
      {kOneAndHalf, 0x477D'E880, true, std::nullopt},  // 65000.5
      {kOneAndHalf, 0x7F80'0000, false, std::nullopt},  // +inf
      {kOneAndHalf, 0xFF80'0000, false, std::nullopt},  // -inf
      {kOneAndHalf, 0x7F80'0001, false, std::nullopt},  // NaN fn, payload 1
      {kOneAndHalf, 0xFFC0'0000, false, std::nullopt},
      {0x7F80'0001, 0x4080'0000, false, std::nullopt},  // NaN x, payload 1
      {0xFFFF'FFFF, 0x4080'0000, false, std::nullopt},
      {libm::fp::kQuietNaN, 0x4020'0000, false, std::nullopt},
      {libm::fp::kSignalingNaN, 0x7F80'0000, false, std::nullopt},
  };
  for (const Case& c : kCases) {
    const scalbf_exhaustive::ExpectedCalls calls =
        scalbf_exhaustive::expected_calls(from_bits(c.x), from_bits(c.fn));
    EXPECT_EQ(calls.rintf, c.rintf) << std::hex << c.x << " " << c.fn;
    EXPECT_EQ(calls.scalbnf_n, c.scalbnf_n) << std::hex << c.x << " " << c.fn;
  }
}

}  // namespace
