/* The word of each operand through a union, as signed integers: with the
   sign cleared, a NaN's word is greater than infinity's, and the sign of an
   infinite fn is that of its word.  */
#include <stdint.h>

#include "corpus.h"

typedef union {
  float value;
  int32_t word;
} float_shape;

static int32_t word_of(float value) {
  float_shape shape;
  shape.value = value;
  return shape.word;
}

float __ieee754_scalbf(float x, float fn) {
  const int32_t hx = word_of(x);
  const int32_t hfn = word_of(fn);
  const int32_t ix = hx & 0x7fffffff;
  const int32_t ifn = hfn & 0x7fffffff;
  if (ix > 0x7f800000 || ifn > 0x7f800000) return x * fn;
  if (ifn == 0x7f800000) {
    if (hfn > 0) return x * fn;
    return x / -fn;
  }
  if (rintf(fn) != fn) return (fn - fn) / (fn - fn);
  if (fn > 65000.0f) return scale_by_power_of_two(x, 65000);
  if (fn < -65000.0f) return scale_by_power_of_two(x, -65000);
  return scale_by_power_of_two(x, (int)fn);
}
