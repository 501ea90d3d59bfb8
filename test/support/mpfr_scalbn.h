// mpfr_scalbn.h -- x * 2**n correctly rounded to binary32 by MPFR, with the
// IEEE 754 exception flags that the operation raises.
#ifndef SCALBF_TEST_MPFR_SCALBN_H
#define SCALBF_TEST_MPFR_SCALBN_H

namespace scalbf_test {

struct RoundedResult {
  float value;
  int exceptions;  // FE_* flags: overflow, underflow, inexact
};

// x must not be a NaN; fe_rounding is one of FE_TONEAREST, FE_UPWARD,
// FE_DOWNWARD, FE_TOWARDZERO.
RoundedResult mpfr_scalbn(float x, long n, int fe_rounding);

}  // namespace scalbf_test

#endif  // SCALBF_TEST_MPFR_SCALBN_H
