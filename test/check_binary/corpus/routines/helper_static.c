/* The finite exponent's cases in a static helper of their own, kept out of
   line, to which x is passed on; the routine itself settles the NaNs and
   the infinities, whose sign the test for them gives.  */
#include "corpus.h"

__attribute__((noinline)) static float scale_by_finite(float x, float fn) {
  if (rintf(fn) != fn) return (fn - fn) / (fn - fn);
  if (fn > 65000.0f) return scale_by_power_of_two(x, 65000);
  if (fn < -65000.0f) return scale_by_power_of_two(x, -65000);
  return scale_by_power_of_two(x, (int)fn);
}

float __ieee754_scalbf(float x, float fn) {
  if (__builtin_isnan(x) || __builtin_isnan(fn)) return x * fn;
  const int infinity = __builtin_isinf_sign(fn);
  if (infinity) return infinity > 0 ? x * fn : x / -fn;
  return scale_by_finite(x, fn);
}
