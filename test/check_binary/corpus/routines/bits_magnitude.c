/* The classes from the magnitude's bits, read through memcpy: a NaN's lie
   above infinity's.  Both NaN tests are made before either decides, and
   combined without a branch.  */
#include <stdint.h>
#include <string.h>

#include "corpus.h"

#define INFINITY_BITS 0x7f800000u

static uint32_t magnitude_bits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits & 0x7fffffffu;
}

float __ieee754_scalbf(float x, float fn) {
  const uint32_t x_magnitude = magnitude_bits(x);
  const uint32_t fn_magnitude = magnitude_bits(fn);
  if ((x_magnitude > INFINITY_BITS) | (fn_magnitude > INFINITY_BITS)) return x * fn;
  if (fn_magnitude == INFINITY_BITS) return fn > 0.0f ? x * fn : x / -fn;
  if (rintf(fn) != fn) return (fn - fn) / (fn - fn);
  if (fn > 65000.0f) return scale_by_power_of_two(x, 65000);
  if (fn < -65000.0f) return scale_by_power_of_two(x, -65000);
  return scale_by_power_of_two(x, (int)fn);
}
