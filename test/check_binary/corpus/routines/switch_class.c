/* fn's class from a helper of its own, and a switch on it: eight classes
   in a row, which compilers dispatch through a table of addresses.  The
   helper is kept out of line, so that no compiler threads its returns
   into the cases and drops the table.  */
#include "corpus.h"

enum exponent_class {
  EXPONENT_NAN,
  EXPONENT_PLUS_INFINITY,
  EXPONENT_MINUS_INFINITY,
  EXPONENT_NOT_WHOLE,
  EXPONENT_ZERO,
  EXPONENT_ABOVE_BOUND,
  EXPONENT_BELOW_BOUND,
  EXPONENT_WITHIN_BOUNDS,
};

__attribute__((noinline)) static enum exponent_class classify(float fn) {
  if (__builtin_isnan(fn)) return EXPONENT_NAN;
  if (__builtin_isinf(fn)) return fn > 0.0f ? EXPONENT_PLUS_INFINITY : EXPONENT_MINUS_INFINITY;
  if (rintf(fn) != fn) return EXPONENT_NOT_WHOLE;
  if (fn == 0.0f) return EXPONENT_ZERO;
  if (fn > 65000.0f) return EXPONENT_ABOVE_BOUND;
  if (fn < -65000.0f) return EXPONENT_BELOW_BOUND;
  return EXPONENT_WITHIN_BOUNDS;
}

float __ieee754_scalbf(float x, float fn) {
  if (__builtin_isnan(x)) return x * fn;
  switch (classify(fn)) {
    case EXPONENT_NAN:
      return x * fn;
    case EXPONENT_PLUS_INFINITY:
      return x * fn;
    case EXPONENT_MINUS_INFINITY:
      return x / -fn;
    case EXPONENT_NOT_WHOLE:
      return (fn - fn) / (fn - fn);
    case EXPONENT_ZERO:
      return scale_by_power_of_two(x, 0);
    case EXPONENT_ABOVE_BOUND:
      return scale_by_power_of_two(x, 65000);
    case EXPONENT_BELOW_BOUND:
      return scale_by_power_of_two(x, -65000);
    case EXPONENT_WITHIN_BOUNDS:
      break;
  }
  return scale_by_power_of_two(x, (int)fn);
}
