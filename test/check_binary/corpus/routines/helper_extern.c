/* The NaNs and infinities here; the finite exponents in
   helper_extern_finite.c, through a function with external linkage.  */
#include "corpus.h"
#include "helper_extern.h"

float __ieee754_scalbf(float x, float fn) {
  if (__builtin_isnan(x)) return x * fn;
  if (__builtin_isnan(fn)) return x * fn;
  if (__builtin_isinf(fn)) {
    if (fn > 0.0f) return x * fn;
    return x / -fn;
  }
  return __scalbf_finite(x, fn);
}
