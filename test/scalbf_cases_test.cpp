// Results and flags of __ieee754_scalbf for the cases that decide its
// behaviour, in each rounding direction, with exact expected bits.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "binary32_values.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "scalbf.h"

namespace {

using namespace scalbf_test::values;
using libm::fp::from_bits;
using libm::fp::to_bits;
using scalbf_util::exception_names;
using scalbf_util::kRoundingDirections;

void check(const Case& c) {
  for (std::size_t d = 0; d < kRoundingDirections.size(); ++d) {
    const scalbf_util::ScopedRounding rounding(kRoundingDirections[d].mode);
    float result;
    const int raised = scalbf_util::exceptions_raised_by(
        [&] { result = __ieee754_scalbf(from_bits(c.x), from_bits(c.fn)); });
    const Outcome& want = c.expected[d];
    const std::string where = std::string(c.what) + " (x=" + hex(c.x) + ", fn=" + hex(c.fn) +
                              ", " + std::string(kRoundingDirections[d].name) + ")";
    if (want.bits == kAnyQuietNaN) {
      EXPECT_TRUE(libm::fp::is_quiet_nan(result)) << where << ": got " << hex(to_bits(result));
    } else {
      EXPECT_EQ(hex(to_bits(result)), hex(want.bits)) << where;
    }
    EXPECT_EQ(exception_names(raised), exception_names(want.exceptions)) << where;
  }
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what << " (x=" << hex(c.x) << ", fn=" << hex(c.fn) << ")";
}

class ScalbfCases : public testing::TestWithParam<Case> {};
TEST_P(ScalbfCases, ResultAndFlags) { check(GetParam()); }

constexpr Outcome kNaNQuiet{kAnyQuietNaN, kNone};
constexpr Outcome kNaNInvalid{kAnyQuietNaN, kInvalid};
constexpr Outcome kDomainError{kAnyQuietNaN, kNonWhole};

INSTANTIATE_TEST_SUITE_P(NaNOperand, ScalbfCases, testing::Values(
    Case{"quiet NaN x", kQuietNaN, kFour, same(kNaNQuiet)},
    Case{"negative quiet NaN x", kMinusQuietNaN, kFour, same(kNaNQuiet)},
    Case{"quiet NaN x with infinite fn", kQuietNaN, kMinusInf, same(kNaNQuiet)},
    Case{"quiet NaN x with non whole fn", kQuietNaN, kTwoAndHalf, same(kNaNQuiet)},
    Case{"quiet NaN fn", kOne, kQuietNaN, same(kNaNQuiet)},
    Case{"quiet NaN fn with infinite x", kMinusInf, kQuietNaN, same(kNaNQuiet)},
    Case{"quiet NaN fn with zero x", kPlusZero, kQuietNaN, same(kNaNQuiet)},
    Case{"signaling NaN x", kSignalingNaN, kFour, same(kNaNInvalid)},
    Case{"negative signaling NaN x", kMinusSignalingNaN, kMinusInf, same(kNaNInvalid)},
    Case{"signaling NaN x with non whole fn", kSignalingNaN, kHalf, same(kNaNInvalid)},
    Case{"signaling NaN fn", kOne, kSignalingNaN, same(kNaNInvalid)},
    Case{"signaling NaN fn with quiet NaN x", kQuietNaN, kSignalingNaN, same(kNaNInvalid)},
    Case{"signaling NaN x with quiet NaN fn", kSignalingNaN, kQuietNaN, same(kNaNInvalid)}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(InfiniteExponent, ScalbfCases, testing::Values(
    Case{"finite times plus inf", kMinusThree, kPlusInf, same({kMinusInf, kNone})},
    Case{"subnormal times plus inf", kLeastSubnormal, kPlusInf, same({kPlusInf, kNone})},
    Case{"plus inf times plus inf", kPlusInf, kPlusInf, same({kPlusInf, kNone})},
    Case{"minus inf times plus inf", kMinusInf, kPlusInf, same({kMinusInf, kNone})},
    Case{"plus zero times plus inf", kPlusZero, kPlusInf, same(kNaNInvalid)},
    Case{"minus zero times plus inf", kMinusZero, kPlusInf, same(kNaNInvalid)},
    Case{"negative over minus inf", kMinusThree, kMinusInf, same({kMinusZero, kNone})},
    Case{"positive over minus inf", 0x4040'0000 /* 3 */, kMinusInf, same({kPlusZero, kNone})},
    Case{"largest finite over minus inf", kMax, kMinusInf, same({kPlusZero, kNone})},
    Case{"minus zero over minus inf", kMinusZero, kMinusInf, same({kMinusZero, kNone})},
    Case{"plus inf over minus inf", kPlusInf, kMinusInf, same(kNaNInvalid)},
    Case{"minus inf over minus inf", kMinusInf, kMinusInf, same(kNaNInvalid)}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(NonWholeExponent, ScalbfCases, testing::Values(
    Case{"two and a half", 0x40A0'0000 /* 5 */, kTwoAndHalf, same(kDomainError)},
    Case{"one half", kOne, kHalf, same(kDomainError)},
    Case{"minus one half", kOne, kMinusHalf, same(kDomainError)},
    Case{"least subnormal exponent", kOne, kLeastSubnormal, same(kDomainError)},
    Case{"negative least subnormal exponent", kOne, 0x8000'0001, same(kDomainError)},
    Case{"two to the 23 minus a half", kOne, kTwo23MinusHalf, same(kDomainError)},
    Case{"65000 and a half is not clamped", kOne, k65000AndHalf, same(kDomainError)},
    Case{"minus 65000 and a half is not clamped", kOne, kMinus65000AndHalf, same(kDomainError)},
    Case{"zero x", kPlusZero, kTwoAndHalf, same(kDomainError)},
    Case{"infinite x", kPlusInf, kHalf, same(kDomainError)}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(WholeExponent, ScalbfCases, testing::Values(
    Case{"typical call", kOneAndHalf, kFour, same({0x41C0'0000 /* 24 */, kNone})},
    Case{"minus zero exponent", 0x4040'0000 /* 3 */, kMinusZero, same({0x4040'0000, kNone})},
    Case{"minus zero x", kMinusZero, kFour, same({kMinusZero, kNone})},
    Case{"exponent minus one", kLeastNormal, kMinusOne, same({0x0040'0000, kNone})},
    Case{"two to the 127", kOne, k127, same({0x7F00'0000, kNone})},
    Case{"least subnormal to one", kLeastSubnormal, k149, same({kOne, kNone})},
    Case{"least subnormal to two to the 127", kLeastSubnormal, k276, same({0x7F00'0000, kNone})},
    Case{"exact least normal", kOne, kMinus126, same({kLeastNormal, kNone})},
    Case{"exact subnormal", kOne, kMinus127, same({0x0040'0000, kNone})},
    Case{"exact least subnormal", kOne, kMinus149, same({kLeastSubnormal, kNone})},
    Case{"zero by 65000", kPlusZero, k65000, same({kPlusZero, kNone})},
    Case{"zero by 1e30", kPlusZero, k1e30, same({kPlusZero, kNone})},
    Case{"minus zero by minus 1e30", kMinusZero, kMinus1e30, same({kMinusZero, kNone})},
    Case{"minus inf by 1e30", kMinusInf, k1e30, same({kMinusInf, kNone})},
    Case{"plus inf by minus 65001", kPlusInf, kMinus65001, same({kPlusInf, kNone})}),
    CaseName());

constexpr ByDirection kPositiveOverflow{{
    {kPlusInf, kOverflow}, {kPlusInf, kOverflow}, {kMax, kOverflow}, {kMax, kOverflow}}};
constexpr ByDirection kNegativeOverflow{{
    {kMinusInf, kOverflow}, {kMinusMax, kOverflow}, {kMinusInf, kOverflow},
    {kMinusMax, kOverflow}}};
constexpr ByDirection kPositiveUnderflowToZero{{
    {kPlusZero, kUnderflow}, {kLeastSubnormal, kUnderflow}, {kPlusZero, kUnderflow},
    {kPlusZero, kUnderflow}}};
constexpr ByDirection kNegativeUnderflowToZero{{
    {kMinusZero, kUnderflow}, {kMinusZero, kUnderflow}, {0x8000'0001, kUnderflow},
    {kMinusZero, kUnderflow}}};

INSTANTIATE_TEST_SUITE_P(RangeLimits, ScalbfCases, testing::Values(
    Case{"two to the 128 overflows", kOne, k128, kPositiveOverflow},
    Case{"minus two to the 128 overflows", kMinusOne, k128, kNegativeOverflow},
    Case{"least subnormal to two to the 128", kLeastSubnormal, k277, kPositiveOverflow},
    Case{"largest subnormal by 65000", kLargestSubnormal, k65000, kPositiveOverflow},
    Case{"by 64999", kOne, k64999, kPositiveOverflow},
    Case{"by 65001 clamped", kOne, k65001, kPositiveOverflow},
    Case{"by two to the 23 clamped", kOne, kTwo23, kPositiveOverflow},
    Case{"by 1e30 clamped", kOne, k1e30, kPositiveOverflow},
    Case{"by largest finite clamped", kOne, kMax, kPositiveOverflow},
    Case{"negative by 1e30 clamped", kMinusOne, k1e30, kNegativeOverflow},
    Case{"by minus 65000", kOne, kMinus65000, kPositiveUnderflowToZero},
    Case{"by minus 64999", kOne, kMinus64999, kPositiveUnderflowToZero},
    Case{"by minus 65001 clamped", kOne, kMinus65001, kPositiveUnderflowToZero},
    Case{"by minus two to the 23 clamped", kOne, kMinusTwo23, kPositiveUnderflowToZero},
    Case{"by minus largest finite clamped", kMax, kMinusMax, kPositiveUnderflowToZero},
    Case{"minus two by minus 1e30 clamped", 0xC000'0000 /* -2 */, kMinus1e30,
         kNegativeUnderflowToZero},
    Case{"half the least subnormal", kOne, kMinus150, kPositiveUnderflowToZero},
    Case{"one and a half least subnormals", kOneAndHalf, kMinus149,
         {{{0x0000'0002, kUnderflow}, {0x0000'0002, kUnderflow}, {kLeastSubnormal, kUnderflow},
           {kLeastSubnormal, kUnderflow}}}},
    Case{"rounds up to the least normal", 0x3FFF'FFFF /* 2 - 2^-23 */, kMinus127,
         {{{kLeastNormal, kUnderflow}, {kLeastNormal, kUnderflow},
           {kLargestSubnormal, kUnderflow}, {kLargestSubnormal, kUnderflow}}}},
    Case{"largest finite just below the least subnormal", kMax, 0xC38A'8000 /* -277 */,
         {{{kLeastSubnormal, kUnderflow}, {kLeastSubnormal, kUnderflow}, {kPlusZero, kUnderflow},
           {kPlusZero, kUnderflow}}}}),
    CaseName());

}  // namespace
