/* The fields of each operand: a NaN has the exponent field all ones and a
   fraction that is not zero, tested in that order; an infinity has the
   exponent all ones and no fraction.  */
#include <stdint.h>
#include <string.h>

#include "corpus.h"

static uint32_t bits_of(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

static uint32_t exponent_field(float value) { return (bits_of(value) >> 23) & 0xffu; }
static uint32_t fraction_field(float value) { return bits_of(value) & 0x7fffffu; }

static int is_nan(float value) {
  return exponent_field(value) == 0xffu && fraction_field(value) != 0;
}

static int is_infinite(float value) {
  return exponent_field(value) == 0xffu && fraction_field(value) == 0;
}

float __ieee754_scalbf(float x, float fn) {
  if (is_nan(x) || is_nan(fn)) return x * fn;
  if (is_infinite(fn)) {
    if (fn > 0.0f) return x * fn;
    return x / -fn;
  }
  if (rintf(fn) != fn) return (fn - fn) / (fn - fn);
  if (fn > 65000.0f) return scale_by_power_of_two(x, 65000);
  if (fn < -65000.0f) return scale_by_power_of_two(x, -65000);
  return scale_by_power_of_two(x, (int)fn);
}
