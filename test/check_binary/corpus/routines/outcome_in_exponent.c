/* The fields in place, the fraction tested first, and the NaN test made
   again as data: its outcome, in another form (the magnitude's bits above
   infinity's), added to the exponent handed to scalbnf.  Every x that gets
   there is not a NaN, so it adds 0; no compiler relates the two forms, so
   the sum stays in the code.  */
#include <stdint.h>
#include <string.h>

#include "corpus.h"

#define EXPONENT_MASK 0x7f800000u
#define FRACTION_MASK 0x007fffffu

static uint32_t bits_of(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

static int is_nan(float value) {
  const uint32_t bits = bits_of(value);
  return (bits & FRACTION_MASK) != 0 && (bits & EXPONENT_MASK) == EXPONENT_MASK;
}

float __ieee754_scalbf(float x, float fn) {
  if (is_nan(x)) return x * fn;
  if (is_nan(fn)) return x * fn;
  if ((bits_of(fn) & ~0x80000000u) == EXPONENT_MASK) return fn > 0.0f ? x * fn : x / -fn;
  if (rintf(fn) != fn) return (fn - fn) / (fn - fn);
  if (fn > 65000.0f) return scale_by_power_of_two(x, 65000);
  if (fn < -65000.0f) return scale_by_power_of_two(x, -65000);
  return scale_by_power_of_two(x, (int)fn + ((bits_of(x) << 1) > 0xff000000u));
}
