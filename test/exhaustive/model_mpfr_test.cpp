// The exhaustive verifier's model against MPFR for whole exponents: every
// binary exponent of x with edge significands, both signs, every n from -330
// to 330 and beyond (the clamp bounds and far past them), in each rounding
// direction.  Exponents beyond +-300 test that capping them to +-300
// changes no outcome.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fenv_util.h"
#include "fp_bits.h"
#include "model.h"
#include "outcome.h"
#include "mpfr_scalbn.h"

namespace {

using libm::fp::from_bits;
using libm::fp::to_bits;
using scalbf_util::exception_names;
using scalbf_util::RoundingDirection;

constexpr int kMismatchesShown = 10;

// Zeros, infinities, and every exponent field from subnormal to the largest
// finite with significands that are exact at any scale, odd, carry when
// rounded up, or lie halfway.
std::vector<float> sample_xs() {
  std::vector<float> xs;
  for (std::uint32_t sign : {0u, libm::fp::kSignMask}) {
    xs.push_back(from_bits(sign));
    xs.push_back(from_bits(sign | libm::fp::kExponentMask));
    for (std::uint32_t field = 0; field <= 254; ++field)
      for (std::uint32_t significand : {0x00'0000u, 0x00'0001u, 0x40'0000u, 0x7F'FFFFu, 0x2A'AAABu})
        if (field != 0 || significand != 0)
          xs.push_back(from_bits(sign | field << 23 | significand));
  }
  return xs;
}

std::vector<long> sample_exponents() {
  std::vector<long> ns;
  for (long n = -330; n <= 330; ++n) ns.push_back(n);
  for (long n : {64999L, 65000L, 65001L, 1L << 23, 1L << 24}) {
    ns.push_back(n);
    ns.push_back(-n);
  }
  return ns;
}

// Named exhaustive.* in CTest, with the verifier's other tests.
TEST(exhaustive, ModelMatchesMpfrOnWholeExponents) {
  const std::vector<float> xs = sample_xs();
  const std::vector<long> ns = sample_exponents();
  for (const RoundingDirection& direction : scalbf_util::kRoundingDirections) {
    long mismatches = 0;
    std::string report;
    for (long n : ns) {
      for (float x : xs) {
        const scalbf_test::RoundedResult want = scalbf_test::mpfr_scalbn(x, n, direction.mode);
        const scalbf_exhaustive::Expected got =  // n is exact as a binary32
            scalbf_exhaustive::expected_outcome(to_bits(x), to_bits(static_cast<float>(n)),
                                                direction.mode);
        if (got == scalbf_util::exactly(to_bits(want.value), want.exceptions)) continue;
        if (++mismatches > kMismatchesShown) continue;
        char line[160];
        std::snprintf(line, sizeof line,
                      "  x=0x%08x n=%ld: MPFR 0x%08x [%s], model %s0x%08x [%s]\n", to_bits(x), n,
                      to_bits(want.value), exception_names(want.exceptions).c_str(),
                      got.nan ? "NaN " : "", got.bits, exception_names(got.exceptions).c_str());
        report += line;
      }
    }
    EXPECT_EQ(mismatches, 0) << "of " << xs.size() * ns.size() << " rounding " << direction.name
                             << ", the first:\n"
                             << report;
  }
}

}  // namespace
