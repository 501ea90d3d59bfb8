// The calls __ieee754_scalbf makes into the math library: how many of rintf
// and scalbnf, with which arguments, and that what scalbnf returns, raises
// and sets in errno reaches the caller untouched.
//
// The program is linked with the verifier's call log (call_log.h), which
// defines rintf, scalbnf and _scalbnf: the library's calls bind to them
// through its PLT, and they note each call and forward to the math
// library's own.
//
// The routine scales through _scalbnf where its math library has that symbol
// and through scalbnf otherwise; SCALBF_EXPECT__SCALBNF (0 or 1) says which
// this build chose, and the tests check that the other name is never called.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <optional>
#include <ostream>

#include "binary32_text.h"
#include "binary32_values.h"
#include "call_log.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "scalbf.h"

namespace {

using namespace scalbf_test::values;
using libm::fp::from_bits;
using libm::fp::to_bits;
using scalbf_exhaustive::call_log;
using scalbf_exhaustive::CallLog;
using scalbf_util::bit_pattern;

constexpr bool kExpectUnderscore = SCALBF_EXPECT__SCALBNF;
constexpr const char* kScalingName = kExpectUnderscore ? "_scalbnf" : "scalbnf";

int calls_by_this_name(const CallLog& log) {
  return kExpectUnderscore ? log.underscore_scalbnf_calls : log.scalbnf_calls;
}
int calls_by_the_other_name(const CallLog& log) {
  return kExpectUnderscore ? log.scalbnf_calls : log.underscore_scalbnf_calls;
}

// In place of the real scalbnf: this value, divbyzero raised and errno set
// to ERANGE.  No input makes the routine raise divbyzero, so seeing exactly
// that flag proves the flags came from here.
constexpr std::uint32_t kStandIn = 0x1234'5678;  // no case below gives this
constexpr int kStandInErrno = ERANGE;
float scalbnf_stand_in(float, int) {
  std::feraiseexcept(FE_DIVBYZERO);
  errno = kStandInErrno;
  return from_bits(kStandIn);
}

struct Case {
  const char* what;
  std::uint32_t x, fn;
  int rintf_calls;               // 0 or 1; the one call is rintf(fn)
  std::optional<int> scalbnf_n;  // the exponent of the one scalbnf(x, n) call
};

constexpr std::optional<int> kNoScalbnf;

// Beyond the bounds: the least and the largest magnitude on each side.
constexpr std::array kClamped{
    Case{"plus 65001", kOne, k65001, 1, 65000},
    Case{"minus 65001", kMinusInf, kMinus65001, 1, -65000},
    Case{"largest finite", kPlusZero, kMax, 1, 65000},
    Case{"minus largest finite", kMax, kMinusMax, 1, -65000},
};

// Within the bounds, the bounds themselves included.
constexpr std::array kTruncated{
    Case{"four", kOneAndHalf, kFour, 1, 4},
    Case{"minus zero", kMinusThree, kMinusZero, 1, 0},
    Case{"plus 65000", kOne, k65000, 1, 65000},
    Case{"minus 65000", kMinusZero, kMinus65000, 1, -65000},
};

constexpr std::array kNonWhole{
    Case{"two and a half", kOne, kTwoAndHalf, 1, kNoScalbnf},
    Case{"65000 and a half", kOne, k65000AndHalf, 1, kNoScalbnf},
    Case{"minus 65000 and a half", kPlusInf, kMinus65000AndHalf, 1, kNoScalbnf},
    Case{"least subnormal", kOne, kLeastSubnormal, 1, kNoScalbnf},
    Case{"two to the 23 minus a half", kPlusZero, kTwo23MinusHalf, 1, kNoScalbnf},
};

// A NaN x with every kind of fn that would else make calls, a NaN fn of
// either kind, and the infinities.
constexpr std::array kNoCall{
    Case{"quiet NaN x", kQuietNaN, kFour, 0, kNoScalbnf},
    Case{"signaling NaN x, non whole fn", kSignalingNaN, kTwoAndHalf, 0, kNoScalbnf},
    Case{"quiet NaN x, clamped fn", kMinusQuietNaN, k1e30, 0, kNoScalbnf},
    Case{"NaN x of payload 1", 0x7F80'0001, kFour, 0, kNoScalbnf},
    Case{"quiet NaN fn", kOne, kQuietNaN, 0, kNoScalbnf},
    Case{"signaling NaN fn", kPlusInf, kSignalingNaN, 0, kNoScalbnf},
    Case{"plus inf fn", kMinusThree, kPlusInf, 0, kNoScalbnf},
    Case{"minus inf fn", kMinusThree, kMinusInf, 0, kNoScalbnf},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what << " (x=" << bit_pattern(c.x) << ", fn=" << bit_pattern(c.fn) << ")";
}

// One call of the routine with the log active; returns what the log saw.
CallLog logged_call(std::uint32_t x, std::uint32_t fn, float* result = nullptr,
                    float (*stand_in)(float, int) = nullptr) {
  call_log = {.active = true, .scaling_stand_in = stand_in};
  const float value = __ieee754_scalbf(from_bits(x), from_bits(fn));
  CallLog seen = call_log;
  call_log = {};
  if (result != nullptr) *result = value;
  return seen;
}

class InterposedCalls : public testing::TestWithParam<Case> {
 protected:
  // Were the library's calls not bound to the call log's definitions, every
  // count would stay zero and the cases without calls would pass for nothing.
  void SetUp() override {
    const CallLog seen = logged_call(kOne, kFour);
    ASSERT_EQ(seen.rintf_calls, 1) << "the library's rintf call is not interposed";
    ASSERT_EQ(calls_by_this_name(seen), 1)
        << "the library's " << kScalingName << " call is not interposed";
    ASSERT_EQ(calls_by_the_other_name(seen), 0)
        << "the library scales through the other name than " << kScalingName;
  }
};

class CallsMade : public InterposedCalls {};

TEST_P(CallsMade, CountsAndArguments) {
  const Case& c = GetParam();
  const CallLog seen = logged_call(c.x, c.fn);
  EXPECT_EQ(seen.rintf_calls, c.rintf_calls);
  if (c.rintf_calls == 1 && seen.rintf_calls == 1) {
    EXPECT_EQ(bit_pattern(seen.rintf_argument), bit_pattern(c.fn)) << "rintf's argument";
  }
  EXPECT_EQ(calls_by_this_name(seen), c.scalbnf_n ? 1 : 0) << kScalingName;
  EXPECT_EQ(calls_by_the_other_name(seen), 0) << "the name other than " << kScalingName;
  if (c.scalbnf_n && calls_by_this_name(seen) == 1) {
    EXPECT_EQ(bit_pattern(seen.scalbnf_x), bit_pattern(c.x)) << "scalbnf's x";
    EXPECT_EQ(seen.scalbnf_n, *c.scalbnf_n) << "scalbnf's n";
    EXPECT_EQ(seen.rintf_calls_before_scalbnf, 1) << "rintf before scalbnf";
  }
}

INSTANTIATE_TEST_SUITE_P(ClampedExponent, CallsMade, testing::ValuesIn(kClamped), CaseName());
INSTANTIATE_TEST_SUITE_P(TruncatedExponent, CallsMade, testing::ValuesIn(kTruncated), CaseName());
INSTANTIATE_TEST_SUITE_P(NonWholeExponent, CallsMade, testing::ValuesIn(kNonWhole), CaseName());
INSTANTIATE_TEST_SUITE_P(NaNOrInfiniteOperand, CallsMade, testing::ValuesIn(kNoCall), CaseName());

class ScalbnfOutcome : public InterposedCalls {};

// The routine hands back scalbnf's value and adds, clears and sets nothing
// after it: no flag of its own on this path, and errno as scalbnf left it.
TEST_P(ScalbnfOutcome, ReachesTheCallerUnchanged) {
  const Case& c = GetParam();
  errno = 0;
  float result;
  CallLog seen;
  const int raised = scalbf_util::exceptions_raised_by(
      [&] { seen = logged_call(c.x, c.fn, &result, scalbnf_stand_in); });
  const int error = errno;
  ASSERT_EQ(seen.scaling_calls(), 1);
  EXPECT_EQ(bit_pattern(to_bits(result)), bit_pattern(kStandIn));
  EXPECT_EQ(scalbf_util::exception_names(raised), scalbf_util::exception_names(FE_DIVBYZERO));
  EXPECT_EQ(error, kStandInErrno);
}

INSTANTIATE_TEST_SUITE_P(ClampedExponent, ScalbnfOutcome, testing::ValuesIn(kClamped), CaseName());
INSTANTIATE_TEST_SUITE_P(TruncatedExponent, ScalbnfOutcome, testing::ValuesIn(kTruncated),
                         CaseName());

#if SCALBF_EXPECT__SCALBNF
// Bound to _scalbnf, the call must also reach the math library's _scalbnf,
// once, and not stop at the interposed definition here.  The stand-in math
// library (test/standin) counts its calls.
TEST(UnderscoreBinding, ReachesTheMathLibrary) {
  void* counter = dlsym(RTLD_DEFAULT, "scalbf_standin_scalbnf_calls");
  ASSERT_NE(counter, nullptr) << "the math library is not the stand-in: " << dlerror();
  const auto calls = reinterpret_cast<long (*)()>(counter);
  const long before = calls();
  float result;
  const CallLog seen = logged_call(kOneAndHalf, kFour, &result);
  EXPECT_EQ(calls() - before, 1);
  EXPECT_EQ(seen.underscore_scalbnf_calls, 1);
  EXPECT_EQ(bit_pattern(to_bits(result)), bit_pattern(to_bits(24.0f)));
}
#endif

}  // namespace
