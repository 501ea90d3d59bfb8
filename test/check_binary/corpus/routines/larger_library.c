/* Other functions of a math library that holds the routine, for its build
   as one part of a larger library with link-time optimisation: a wrapper
   that reports the domain error through errno, into which the optimiser may
   inline the routine, and functions that call rintf and scalbnf
   themselves.  */
#include <errno.h>

#include "corpus.h"

__attribute__((visibility("default"))) float corpus_scalbf(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (__builtin_isnan(result) && !__builtin_isnan(x) && !__builtin_isnan(fn)) errno = EDOM;
  return result;
}

__attribute__((visibility("default"))) float corpus_round_to_half(float value) {
  return rintf(value * 2.0f) * 0.5f;
}

__attribute__((visibility("default"))) float corpus_ldexpf(float value, int exponent) {
  return scale_by_power_of_two(value, exponent);
}
