// The exhaustive verifier's model on the cases that fix its rules: which fn
// are whole and the exponent they stand for, the NaN and infinity rules, and
// exact outcomes with their flags in each rounding direction.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

#include "binary32_values.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "model.h"

namespace {

using libm::fp::from_bits;
using scalbf_exhaustive::capped_whole_exponent;
using scalbf_exhaustive::Expected;
using scalbf_exhaustive::expected_outcome;
using scalbf_test::values::kInvalid;
using scalbf_test::values::kNone;
using scalbf_test::values::kNonWhole;
using scalbf_test::values::kOverflow;
using scalbf_test::values::kUnderflow;
using scalbf_util::exception_names;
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

struct Case {
  std::uint32_t x, fn;
  std::array<Expected, 4> by_direction;  // nearest, upward, downward, towardzero
};

constexpr Expected nan(int exceptions) { return scalbf_exhaustive::expect_nan(exceptions); }
constexpr Expected bits(std::uint32_t value, int exceptions = kNone) {
  return {false, value, exceptions};
}
constexpr std::array<Expected, 4> same(Expected e) { return {e, e, e, e}; }

void check(const Case& c) {
  for (std::size_t d = 0; d < kRoundingDirections.size(); ++d) {
    const scalbf_util::ScopedRounding rounding(kRoundingDirections[d].mode);
    const Expected got = expected_outcome(from_bits(c.x), from_bits(c.fn));
    const Expected& want = c.by_direction[d];
    EXPECT_TRUE(got.nan == want.nan && (want.nan || got.bits == want.bits) &&
                got.exceptions == want.exceptions)
        << std::hex << "x=" << c.x << " fn=" << c.fn << " " << kRoundingDirections[d].name
        << ": want " << (want.nan ? "NaN" : "") << want.bits << " ["
        << exception_names(want.exceptions) << "], got " << (got.nan ? "NaN" : "") << got.bits
        << " [" << exception_names(got.exceptions) << "]";
  }
}

TEST(exhaustive, ModelNaNsInfinitiesAndFractions) {
  constexpr Case kCases[] = {
      {0x7FC0'0000, 0x4080'0000, same(nan(kNone))},         // quiet NaN x
      {0x7FA0'0000, 0x4080'0000, same(nan(kInvalid))},      // signalling NaN x
      {0x3F80'0000, 0xFFA0'0001, same(nan(kInvalid))},      // signalling NaN fn
      {0x7FC0'0000, 0x7FA0'0000, same(nan(kInvalid))},      // either signalling
      {0x7FC0'0000, 0x3F00'0000, same(nan(kNone))},         // NaN before not whole
      {0xC040'0000, 0x7F80'0000, same(bits(0xFF80'0000))},  // -3 * inf
      {0x0000'0001, 0x7F80'0000, same(bits(0x7F80'0000))},
      {0x8000'0000, 0x7F80'0000, same(nan(kInvalid))},      // -0 * inf
      {0xC040'0000, 0xFF80'0000, same(bits(0x8000'0000))},  // -3 / inf
      {0x7F7F'FFFF, 0xFF80'0000, same(bits(0x0000'0000))},
      {0xFF80'0000, 0xFF80'0000, same(nan(kInvalid))},  // -inf / inf
      {0x0000'0000, 0xFF80'0000, same(bits(0x0000'0000))},
      {0x3F80'0000, 0x3F00'0000, same(nan(kNonWhole))},  // 1, 0.5
      {0x7F80'0000, 0x4396'4000, same(nan(kNonWhole))},  // inf, 300.5
      {0x0000'0000, 0xCAFF'FFFF, same(nan(kNonWhole))},  // 0, -(2**23 - 0.5)
  };
  for (const Case& c : kCases) check(c);
}

TEST(exhaustive, ModelScaledInEachDirection) {
  constexpr Case kCases[] = {
      {0x3FC0'0000, 0x4080'0000, same(bits(0x41C0'0000))},  // 1.5 * 2**4
      {0x3F80'0000, 0xC315'0000, same(bits(0x0000'0001))},  // 2**-149, exact
      {0x0000'0003, 0x3F80'0000, same(bits(0x0000'0006))},  // subnormal, exact
      {0x7F80'0000, 0xC396'0000, same(bits(0x7F80'0000))},  // inf * 2**-300
      {0x8000'0000, 0x7F7F'FFFF, same(bits(0x8000'0000))},  // -0 * 2**big
      {0x3F80'0000,
       0x4300'0000,  // 2**128
       {bits(0x7F80'0000, kOverflow), bits(0x7F80'0000, kOverflow), bits(0x7F7F'FFFF, kOverflow),
        bits(0x7F7F'FFFF, kOverflow)}},
      {0x8000'0001,
       0x7149'F2CA,  // -least subnormal * 2**1e30
       {bits(0xFF80'0000, kOverflow), bits(0xFF7F'FFFF, kOverflow), bits(0xFF80'0000, kOverflow),
        bits(0xFF7F'FFFF, kOverflow)}},
      {0x3FC0'0000,
       0xC315'0000,  // 1.5 * 2**-149, a tie
       {bits(0x0000'0002, kUnderflow), bits(0x0000'0002, kUnderflow), bits(0x0000'0001, kUnderflow),
        bits(0x0000'0001, kUnderflow)}},
      {0xBF80'0000,
       0xC316'0000,  // -2**-150, a tie to even: -0
       {bits(0x8000'0000, kUnderflow), bits(0x8000'0000, kUnderflow), bits(0x8000'0001, kUnderflow),
        bits(0x8000'0000, kUnderflow)}},
      {0x7F7F'FFFF,
       0xFF7F'FFFF,  // largest finite * 2**-big
       {bits(0x0000'0000, kUnderflow), bits(0x0000'0001, kUnderflow), bits(0x0000'0000, kUnderflow),
        bits(0x0000'0000, kUnderflow)}},
      {0x007F'FFFF, 0x3F80'0000, same(bits(0x00FF'FFFE))},  // largest subnormal * 2
      {0x00FF'FFFF,
       0xBF80'0000,  // just below 2**-125, halved: rounds to 2**-126
       {bits(0x0080'0000, kUnderflow), bits(0x0080'0000, kUnderflow), bits(0x007F'FFFF, kUnderflow),
        bits(0x007F'FFFF, kUnderflow)}},
  };
  for (const Case& c : kCases) check(c);
}

}  // namespace
