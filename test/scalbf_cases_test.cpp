// Results and flags of __ieee754_scalbf for the cases that decide its
// behaviour, in each rounding direction, with exact expected bits.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "fenv_util.h"
#include "fp_bits.h"
#include "outcome.h"
#include "scalbf.h"
#include "scalbf_cases.h"

namespace {

using namespace scalbf_test::cases;
using scalbf_test::Case;
using scalbf_test::values::CaseName;
using scalbf_util::kRoundingDirections;

class ScalbfCases : public testing::TestWithParam<Case> {};

TEST_P(ScalbfCases, ResultAndFlags) {
  const Case& c = GetParam();
  for (std::size_t d = 0; d < kRoundingDirections.size(); ++d) {
    const scalbf_util::ScopedRounding rounding(kRoundingDirections[d].mode);
    float result;
    const int raised = scalbf_util::exceptions_raised_by(
        [&] { result = __ieee754_scalbf(libm::fp::from_bits(c.x), libm::fp::from_bits(c.fn)); });
    EXPECT_TRUE(scalbf_util::matches(c.expected[d], result, raised))
        << kRoundingDirections[d].name << ": want " << describe(c.expected[d]) << ", got "
        << scalbf_util::describe_call(result, raised);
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
