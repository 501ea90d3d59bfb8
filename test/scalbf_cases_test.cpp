// Results and flags of __ieee754_scalbf for the cases that decide its
// behaviour, in each rounding direction, with exact expected bits; and what
// the call leaves of the caller's state: flags already raised stay raised,
// and errno is what scalbnf leaves, or untouched where scalbnf is not called.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

#include "fenv_util.h"
#include "fp_bits.h"
#include "outcome.h"
#include "scalbf.h"
#include "scalbf_cases.h"

namespace {

using namespace scalbf_test::cases;
using libm::fp::from_bits;
using scalbf_test::Case;
using scalbf_test::values::CaseName;
using scalbf_util::exception_names;
using scalbf_util::kAllExceptions;
using scalbf_util::kRoundingDirections;
using scalbf_util::Observed;
using scalbf_util::Outcome;

// The flags raised before a call: none, each alone, and all five.  IEEE
// flags are sticky: the routine may raise flags, never lower them.
constexpr std::array kRaisedBefore{
    0, FE_INVALID, FE_DIVBYZERO, FE_OVERFLOW, FE_UNDERFLOW, FE_INEXACT, kAllExceptions,
};

// In errno before each call; no C library uses it as an error number.
constexpr int kErrnoSentinel = 0x5CA1B;

class ScalbfCases : public testing::TestWithParam<Case> {};

TEST_P(ScalbfCases, ResultAndFlags) {
  const Case& c = GetParam();
  for (std::size_t d = 0; d < kRoundingDirections.size(); ++d) {
    const scalbf_util::ScopedRounding rounding(kRoundingDirections[d].mode);
    for (const int before : kRaisedBefore) {
      Outcome want = c.expected[d];
      want.exceptions |= before;
      Observed got{};
      got.exceptions = scalbf_util::exceptions_after(
          before, [&] { got.result = __ieee754_scalbf(from_bits(c.x), from_bits(c.fn)); });
      EXPECT_TRUE(scalbf_util::matches(want, got))
          << kRoundingDirections[d].name << ", raised before [" << exception_names(before)
          << "]: want " << describe(want) << ", got " << describe(got);
    }
  }
}

// The exponent that the routine hands to scalbnf: fn itself within +-65000,
// the bound beyond it.  It calls scalbnf for a finite whole fn and a non-NaN
// x, the cases whose result is not a NaN; for no other.
std::optional<int> scalbnf_exponent(const Case& c) {
  if (c.expected[0].nan) return std::nullopt;
  const float fn = from_bits(c.fn);
  if (std::isinf(fn)) return std::nullopt;
  return static_cast<int>(std::clamp(fn, -65000.0f, 65000.0f));
}

// errno after one call of f that starts with the sentinel in it.
template <typename F>
int errno_after(F&& f) {
  errno = kErrnoSentinel;
  f();
  return errno;
}

// The routine's own steps set no errno; what scalbnf sets (a range error,
// where the platform's sets one) reaches the caller.
TEST_P(ScalbfCases, Errno) {
  const Case& c = GetParam();
  const float x = from_bits(c.x);
  const std::optional<int> n = scalbnf_exponent(c);
  for (const scalbf_util::RoundingDirection& direction : kRoundingDirections) {
    const scalbf_util::ScopedRounding rounding(direction.mode);
    volatile float result;  // kept, so that neither call can be left out
    const int want = n ? errno_after([&] { result = scalbnf(x, *n); }) : kErrnoSentinel;
    const int got = errno_after([&] { result = __ieee754_scalbf(x, from_bits(c.fn)); });
    EXPECT_EQ(got, want) << direction.name << ", errno " << kErrnoSentinel << " before; "
                         << (n ? "as scalbnf(x, " + std::to_string(*n) + ") leaves it"
                               : "scalbnf is not called");
  }
}

INSTANTIATE_TEST_SUITE_P(NaNOperand, ScalbfCases, testing::ValuesIn(kNaNOperandCases), CaseName());
INSTANTIATE_TEST_SUITE_P(InfiniteExponent, ScalbfCases, testing::ValuesIn(kInfiniteExponentCases),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(NonWholeExponent, ScalbfCases, testing::ValuesIn(kNonWholeExponentCases),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(WholeExponent, ScalbfCases, testing::ValuesIn(kWholeExponentCases),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(RangeLimits, ScalbfCases, testing::ValuesIn(kRangeLimitCases), CaseName());

}  // namespace
