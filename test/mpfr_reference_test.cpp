// __ieee754_scalbf against MPFR on a large random sample of non-NaN x and
// whole exponents fn, in each rounding direction: result bits and all five
// flags must match the correctly rounded x * 2**fn exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "binary32_text.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "mpfr_scalbn.h"
#include "scalbf.h"

// Names the direction in the test's description, in place of its bytes.
namespace scalbf_util {
void PrintTo(const RoundingDirection& direction, std::ostream* os) { *os << direction.name; }
}  // namespace scalbf_util

namespace {

using libm::fp::from_bits;
using libm::fp::kExponentMask;
using libm::fp::kSignMask;
using libm::fp::to_bits;
using scalbf_util::exception_names;
using scalbf_util::RoundingDirection;

constexpr int kPairs = 1'000'000;  // per rounding direction
constexpr std::uint32_t kSeed = 0x5CA1'BF00;
constexpr int kMismatchesShown = 10;

struct Pair {
  float x, fn;
};

// Operands drawn so that the outcomes that need care are common: results at
// the edges of overflow, of the normal range and of the subnormal range, exact
// and inexact subnormals, saturation, the clamp bounds and beyond.
class Sampler {
 public:
  Pair next() {
    const float x = next_x();
    return {x, next_fn(x)};
  }

 private:
  enum XKind { kZero, kInfinity, kLowEnd, kHighEnd, kAnyFinite };
  enum SignificandKind { kTrailingZeros, kSpecialPattern, kAnySignificand };
  enum FnKind { kToAnEdge, kSmall, kSaturating, kClampBound, kBeyondClamp, kHuge, kFnZero };

  int uniform(int low, int high) { return std::uniform_int_distribution(low, high)(engine_); }
  std::uint32_t random_sign() { return uniform(0, 1) ? kSignMask : 0; }
  std::uint32_t random_significand() { return engine_() & 0x007F'FFFF; }

  // Any x but a NaN, with extra weight on the subnormals, the least normals
  // and the largest finite values.
  float next_x() {
    const std::uint32_t sign = random_sign();
    int field;
    switch (x_kind_(engine_)) {
      case kZero: return from_bits(sign);
      case kInfinity: return from_bits(sign | kExponentMask);
      case kLowEnd: field = uniform(0, 2); break;
      case kHighEnd: field = uniform(251, 254); break;
      default: field = uniform(0, 254);  // kAnyFinite
    }
    return from_bits(sign | std::uint32_t(field) << 23 | next_significand());
  }

  // Trailing zeros give exact subnormal results; all ones carries into the
  // next binade when rounded up.
  std::uint32_t next_significand() {
    switch (significand_kind_(engine_)) {
      case kTrailingZeros: return (random_significand() << uniform(0, 23)) & 0x007F'FFFF;
      case kSpecialPattern:
        return std::array<std::uint32_t, 4>{0, 1, 0x0040'0000, 0x007F'FFFF}[uniform(0, 3)];
      default: return random_significand();  // kAnySignificand
    }
  }

  // A whole fn.
  float next_fn(float x) {
    const int sign = uniform(0, 1) ? -1 : 1;
    switch (fn_kind_(engine_)) {
      case kToAnEdge: {  // x * 2**fn within two binades of 2**127, 2**-126 or 2**-149
        const int edge = std::array{127, -126, -149}[uniform(0, 2)];
        return float(edge - binary_exponent(x) + uniform(-2, 2));
      }
      case kSmall: return float(uniform(-40, 40));
      case kSaturating: return float(sign * uniform(150, 300));
      case kClampBound: return float(sign * (65000 + uniform(-2, 2)));
      case kBeyondClamp: return float(sign * uniform(65001, 1 << 24));  // exact up to 2**24
      case kHuge: {  // binary32 values of 2**23 and above are all whole
        const std::uint32_t field = uniform(150, 254);
        return from_bits(random_sign() | field << 23 | random_significand());
      }
      default: return from_bits(random_sign());  // kFnZero
    }
  }

  // floor(log2 |x|) for a finite nonzero x; any value will do otherwise.
  static int binary_exponent(float x) {
    const std::uint32_t magnitude = to_bits(x) & ~kSignMask;
    const int field = int(magnitude >> 23);
    if (field != 0) return field - 127;
    return static_cast<int>(std::bit_width(magnitude)) - 150;  // subnormal: magnitude * 2**-149
  }

  std::mt19937 engine_{kSeed};
  // Weights in the order of the kinds above.
  std::discrete_distribution<int> x_kind_{1, 1, 3, 2, 9};
  std::discrete_distribution<int> significand_kind_{1, 1, 2};
  std::discrete_distribution<int> fn_kind_{6, 1, 1, 1, 1, 1, 1};
};

// MPFR scales by fn itself.  Only |fn| >= 2**62 does not fit a long; those
// are cut to 2**62, which changes nothing: every nonzero finite binary32 lies
// in [2**-149, 2**128), so any scaling past 2**+-278 has already overflowed or
// underflowed all the way.  The routine's own bound of 65000 is not used, so
// that the reference does not share it.
long reference_exponent(float fn) {
  constexpr float kLimit = 0x1p62f;
  return static_cast<long>(std::clamp(fn, -kLimit, kLimit));
}

std::string describe(float value) {
  char text[24];
  std::snprintf(text, sizeof text, " (%.9g)", double(value));
  return scalbf_util::bit_pattern(value) + text;
}

class MpfrReference : public testing::TestWithParam<RoundingDirection> {};

TEST_P(MpfrReference, RandomSample) {
  const RoundingDirection direction = GetParam();
  Sampler sampler;
  long mismatches = 0;
  std::string report;
  for (int i = 0; i < kPairs; ++i) {
    const auto [x, fn] = sampler.next();
    const scalbf_test::RoundedResult want =
        scalbf_test::mpfr_scalbn(x, reference_exponent(fn), direction.mode);
    float got;
    int raised;
    {
      const scalbf_util::ScopedRounding rounding(direction.mode);
      // Copies, since clang 14 cannot capture a structured binding.
      raised = scalbf_util::exceptions_raised_by(
          [&, x = x, fn = fn] { got = __ieee754_scalbf(x, fn); });
    }
    if (to_bits(got) == to_bits(want.value) && raised == want.exceptions) continue;
    if (++mismatches > kMismatchesShown) continue;
    report += "  x=" + describe(x) + " fn=" + describe(fn) + ": want " +
              describe(want.value) + " [" + exception_names(want.exceptions) + "], got " +
              describe(got) + " [" + exception_names(raised) + "]\n";
  }
  EXPECT_EQ(mismatches, 0) << "of " << kPairs << " pairs rounding " << direction.name
                           << ", the first:\n"
                           << report;
}

INSTANTIATE_TEST_SUITE_P(AllDirections, MpfrReference,
                         testing::ValuesIn(scalbf_util::kRoundingDirections),
                         [](const testing::TestParamInfo<RoundingDirection>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
