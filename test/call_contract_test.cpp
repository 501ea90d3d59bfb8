// The calls __ieee754_scalbf makes into the math library: how many of rintf
// and scalbnf, with which arguments, and that what scalbnf returns, raises
// and sets in errno reaches the caller untouched.
//
// This executable defines rintf, scalbnf and _scalbnf itself.  The library
// is shared and reaches them through its PLT, so the dynamic linker binds
// its calls to the definitions here, which record each call and forward to
// the math library's own: the next definition in lookup order,
// dlsym(RTLD_NEXT).
//
// The routine scales through _scalbnf where its math library has that symbol
// and through scalbnf otherwise; SCALBF_EXPECT__SCALBNF (0 or 1) says which
// this build chose, and the tests check that the other name is never called.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "binary32_text.h"
#include "binary32_values.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "scalbf.h"

namespace {

using namespace scalbf_test::values;
using libm::fp::from_bits;
using libm::fp::to_bits;
using scalbf_util::bit_pattern;

constexpr bool kExpectUnderscore = SCALBF_EXPECT__SCALBNF;
constexpr const char* kScalingName = kExpectUnderscore ? "_scalbnf" : "scalbnf";

// scalbnf_* describe the scaling call, under whichever name it was made.
struct Recorded {
  int rintf_calls = 0;
  std::uint32_t rintf_argument = 0;
  int scalbnf_calls = 0;     // under the name this build binds to
  int other_name_calls = 0;  // under the other name: never
  std::uint32_t scalbnf_x = 0;
  int scalbnf_n = 0;
};
Recorded recorded;

// When set, scalbnf returns this value, raises divbyzero and sets errno to
// ERANGE in place of calling the real one.  No input makes the routine raise
// divbyzero, so seeing exactly that flag proves the flags came from here.
std::optional<float> scalbnf_stand_in;
constexpr std::uint32_t kStandIn = 0x1234'5678;  // no case below gives this
constexpr int kStandInErrno = ERANGE;

template <typename Function>
Function* next_definition(const char* name) {
  void* address = dlsym(RTLD_NEXT, name);
  if (address == nullptr) {
    std::fprintf(stderr, "dlsym(RTLD_NEXT, \"%s\"): %s\n", name, dlerror());
    std::abort();
  }
  return reinterpret_cast<Function*>(address);
}

}  // namespace

extern "C" float rintf(float x) noexcept {
  static const auto real = next_definition<float(float)>("rintf");
  ++recorded.rintf_calls;
  recorded.rintf_argument = to_bits(x);
  return real(x);
}

namespace {

float record_scaling(bool underscore, float (*real)(float, int), float x, int n) {
  ++(underscore == kExpectUnderscore ? recorded.scalbnf_calls : recorded.other_name_calls);
  recorded.scalbnf_x = to_bits(x);
  recorded.scalbnf_n = n;
  if (scalbnf_stand_in) {
    std::feraiseexcept(FE_DIVBYZERO);
    errno = kStandInErrno;
    return *scalbnf_stand_in;
  }
  return real(x, n);
}

}  // namespace

extern "C" float scalbnf(float x, int n) noexcept {
  static const auto real = next_definition<float(float, int)>("scalbnf");
  return record_scaling(false, real, x, n);
}

// Looked up on the first call only: most math libraries have no _scalbnf.
extern "C" float _scalbnf(float x, int n) noexcept {
  static const auto real = next_definition<float(float, int)>("_scalbnf");
  return record_scaling(true, real, x, n);
}

namespace {

struct Case {
  const char* what;
  std::uint32_t x, fn;
  int rintf_calls;               // 0 or 1; the one call is rintf(fn)
  std::optional<int> scalbnf_n;  // the exponent of the one scalbnf(x, n) call
};

constexpr std::optional<int> kNoScalbnf;

constexpr std::array kClamped{
    Case{"1e30", kMinusThree, k1e30, 1, 65000},
    Case{"minus 1e30", kOneAndHalf, kMinus1e30, 1, -65000},
    Case{"plus 65001", kOne, k65001, 1, 65000},
    Case{"minus 65001", kMinusInf, kMinus65001, 1, -65000},
    Case{"two to the 23", kLeastSubnormal, kTwo23, 1, 65000},
    Case{"largest finite", kPlusZero, kMax, 1, 65000},
    Case{"minus largest finite", kMax, kMinusMax, 1, -65000},
};

constexpr std::array kTruncated{
    Case{"four", kOneAndHalf, kFour, 1, 4},
    Case{"minus zero", kMinusThree, kMinusZero, 1, 0},
    Case{"plus 65000", kOne, k65000, 1, 65000},
    Case{"minus 65000", kMinusZero, kMinus65000, 1, -65000},
    Case{"minus 149", kOne, kMinus149, 1, -149},
};

constexpr std::array kNonWhole{
    Case{"two and a half", kOne, kTwoAndHalf, 1, kNoScalbnf},
    Case{"65000 and a half", kOne, k65000AndHalf, 1, kNoScalbnf},
    Case{"minus 65000 and a half", kPlusInf, kMinus65000AndHalf, 1, kNoScalbnf},
    Case{"least subnormal", kOne, kLeastSubnormal, 1, kNoScalbnf},
    Case{"two to the 23 minus a half", kPlusZero, kTwo23MinusHalf, 1, kNoScalbnf},
};

constexpr std::array kNoCall{
    Case{"quiet NaN x", kQuietNaN, kFour, 0, kNoScalbnf},
    Case{"quiet NaN x, plus inf fn", kMinusQuietNaN, kPlusInf, 0, kNoScalbnf},
    Case{"signaling NaN x, minus inf fn", kSignalingNaN, kMinusInf, 0, kNoScalbnf},
    Case{"quiet NaN x, non whole fn", kQuietNaN, kTwoAndHalf, 0, kNoScalbnf},
    Case{"quiet NaN x, clamped fn", kQuietNaN, k1e30, 0, kNoScalbnf},
    Case{"signaling NaN x, quiet NaN fn", kSignalingNaN, kQuietNaN, 0, kNoScalbnf},
    Case{"quiet NaN fn", kOne, kQuietNaN, 0, kNoScalbnf},
    Case{"signaling NaN fn", kPlusInf, kSignalingNaN, 0, kNoScalbnf},
    Case{"plus inf fn", kMinusThree, kPlusInf, 0, kNoScalbnf},
    Case{"zero x, plus inf fn", kPlusZero, kPlusInf, 0, kNoScalbnf},
    Case{"minus inf fn", kMinusThree, kMinusInf, 0, kNoScalbnf},
    Case{"inf x, minus inf fn", kPlusInf, kMinusInf, 0, kNoScalbnf},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what << " (x=" << bit_pattern(c.x) << ", fn=" << bit_pattern(c.fn) << ")";
}

float call(std::uint32_t x, std::uint32_t fn) {
  recorded = {};
  return __ieee754_scalbf(from_bits(x), from_bits(fn));
}

class InterposedCalls : public testing::TestWithParam<Case> {
 protected:
  // Were the library's calls not bound to the definitions above, every count
  // would stay zero and the cases without calls would pass for nothing.
  void SetUp() override {
    call(kOne, kFour);
    ASSERT_EQ(recorded.rintf_calls, 1) << "the library's rintf call is not interposed";
    ASSERT_EQ(recorded.scalbnf_calls, 1)
        << "the library's " << kScalingName << " call is not interposed";
    ASSERT_EQ(recorded.other_name_calls, 0)
        << "the library scales through the other name than " << kScalingName;
  }
  void TearDown() override { scalbnf_stand_in.reset(); }
};

class CallsMade : public InterposedCalls {};

TEST_P(CallsMade, CountsAndArguments) {
  const Case& c = GetParam();
  call(c.x, c.fn);
  EXPECT_EQ(recorded.rintf_calls, c.rintf_calls);
  if (c.rintf_calls == 1 && recorded.rintf_calls == 1) {
    EXPECT_EQ(bit_pattern(recorded.rintf_argument), bit_pattern(c.fn)) << "rintf's argument";
  }
  EXPECT_EQ(recorded.scalbnf_calls, c.scalbnf_n ? 1 : 0) << kScalingName;
  EXPECT_EQ(recorded.other_name_calls, 0) << "the name other than " << kScalingName;
  if (c.scalbnf_n && recorded.scalbnf_calls == 1) {
    EXPECT_EQ(bit_pattern(recorded.scalbnf_x), bit_pattern(c.x)) << "scalbnf's x";
    EXPECT_EQ(recorded.scalbnf_n, *c.scalbnf_n) << "scalbnf's n";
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
  scalbnf_stand_in = from_bits(kStandIn);
  errno = 0;
  float result;
  const int raised = scalbf_util::exceptions_raised_by([&] { result = call(c.x, c.fn); });
  const int error = errno;
  ASSERT_EQ(recorded.scalbnf_calls, 1);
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
  const float result = call(kOneAndHalf, kFour);
  EXPECT_EQ(calls() - before, 1);
  EXPECT_EQ(recorded.scalbnf_calls, 1);
  EXPECT_EQ(bit_pattern(to_bits(result)), bit_pattern(to_bits(24.0f)));
}
#endif

}  // namespace
