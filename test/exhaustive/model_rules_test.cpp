// The exhaustive verifier's model on the cases that fix its rules: which fn
// are whole and the exponent they stand for, and the tests' table of cases,
// outcome for outcome in each rounding direction.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "fenv_util.h"
#include "fp_bits.h"
#include "model.h"
#include "outcome.h"
#include "scalbf_cases.h"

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
    EXPECT_EQ(capped_whole_exponent(from_bits(c.fn)), c.exponent) << std::hex << c.fn;
}

TEST(exhaustive, ModelGivesTheTableOfCases) {
  for (const std::span<const scalbf_test::Case> group : scalbf_test::cases::kAllCases) {
    for (const scalbf_test::Case& c : group) {
      for (std::size_t d = 0; d < kRoundingDirections.size(); ++d) {
        const scalbf_util::ScopedRounding rounding(kRoundingDirections[d].mode);
        const scalbf_util::Outcome got =
            scalbf_exhaustive::expected_outcome(from_bits(c.x), from_bits(c.fn));
        EXPECT_TRUE(got == c.expected[d])
            << testing::PrintToString(c) << ", " << kRoundingDirections[d].name << ": want "
            << describe(c.expected[d]) << ", model " << describe(got);
      }
    }
  }
}

}  // namespace
