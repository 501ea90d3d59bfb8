/* One quiet comparison of both operands: they are unordered when either
   is a NaN.  The other tests are C's quiet comparison macros too.  */
#include <float.h>

#include "corpus.h"

float __ieee754_scalbf(float x, float fn) {
  if (isunordered(x, fn)) return x * fn;
  if (isgreater(fabsf(fn), FLT_MAX)) return isgreater(fn, 0.0f) ? x * fn : x / -fn;
  if (islessgreater(rintf(fn), fn)) return (fn - fn) / (fn - fn);
  if (isgreater(fn, 65000.0f)) return scale_by_power_of_two(x, 65000);
  if (isless(fn, -65000.0f)) return scale_by_power_of_two(x, -65000);
  return scale_by_power_of_two(x, (int)fn);
}
