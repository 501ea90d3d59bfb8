/* A NaN is the one value unequal to itself, a quiet comparison; fn is
   infinite when its magnitude exceeds the largest finite value.  */
#include <float.h>

#include "corpus.h"

float __ieee754_scalbf(float x, float fn) {
  if (x != x || fn != fn) return x * fn;
  if (fabsf(fn) > FLT_MAX) {
    if (fn > 0.0f) return x * fn;
    return x / -fn;
  }
  if (rintf(fn) != fn) return (fn - fn) / (fn - fn);
  if (fn > 65000.0f) return scale_by_power_of_two(x, 65000);
  if (fn < -65000.0f) return scale_by_power_of_two(x, -65000);
  return scale_by_power_of_two(x, (int)fn);
}
