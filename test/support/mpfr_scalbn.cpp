#include "mpfr_scalbn.h"

#include <mpfr.h>

#include <cfenv>
#include <cmath>
#include <stdexcept>

namespace scalbf_test {
namespace {

mpfr_rnd_t mpfr_rounding(int fe_rounding) {
  switch (fe_rounding) {
    case FE_TONEAREST: return MPFR_RNDN;
    case FE_UPWARD: return MPFR_RNDU;
    case FE_DOWNWARD: return MPFR_RNDD;
    case FE_TOWARDZERO: return MPFR_RNDZ;
    default: throw std::invalid_argument("unknown rounding direction");
  }
}

// MPFR's exponent range for binary32: values are m * 2**e with 1/2 <= m < 1,
// so the least subnormal 2**-149 has e = -148 and the largest finite e = 128.
constexpr mpfr_exp_t kBinary32Emin = -148;
constexpr mpfr_exp_t kBinary32Emax = 128;
// |v| < 2**-126, the least normal magnitude, exactly when e <= -126.
constexpr mpfr_exp_t kLeastNormalExponent = -125;

class Binary32ExponentRange {
 public:
  Binary32ExponentRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(kBinary32Emin);
    mpfr_set_emax(kBinary32Emax);
  }
  ~Binary32ExponentRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  Binary32ExponentRange(const Binary32ExponentRange&) = delete;
  Binary32ExponentRange& operator=(const Binary32ExponentRange&) = delete;

 private:
  mpfr_exp_t emin_, emax_;
};

}  // namespace

RoundedResult mpfr_scalbn(float x, long n, int fe_rounding) {
  const mpfr_rnd_t rnd = mpfr_rounding(fe_rounding);
  if (x == 0 || std::isinf(x)) return {x, 0};

  const Binary32ExponentRange range;
  mpfr_t v;
  mpfr_init2(v, 24);
  mpfr_set_flt(v, x, MPFR_RNDN);  // exact
  // The exact product has x's 24-bit significand, so it is tiny (below
  // 2**-126) before rounding exactly when it is tiny after: the IEEE
  // underflow flag is "tiny and inexact" on either kind of hardware.
  const bool tiny = mpfr_get_exp(v) + n < kLeastNormalExponent;

  mpfr_clear_flags();
  int ternary = mpfr_mul_2si(v, v, n, rnd);
  ternary = mpfr_subnormalize(v, ternary, rnd);
  const bool overflow = mpfr_overflow_p() != 0;
  const float value = mpfr_get_flt(v, rnd);  // exact: v is a binary32
  mpfr_clear(v);

  const bool inexact = ternary != 0;
  int exceptions = 0;
  if (inexact) exceptions |= FE_INEXACT;
  if (overflow) exceptions |= FE_OVERFLOW;
  if (tiny && inexact) exceptions |= FE_UNDERFLOW;
  return {value, exceptions};
}

}  // namespace scalbf_test
