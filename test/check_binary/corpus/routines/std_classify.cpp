// std::isnan and std::isinf decide the special cases, in the order the
// cases are listed; a compiler makes each a floating-point compare.
#include <cmath>

#include "corpus.h"

float __ieee754_scalbf(float x, float fn) {
  if (std::isnan(x) || std::isnan(fn)) return x * fn;
  if (std::isinf(fn)) {
    if (fn > 0.0f) return x * fn;
    return x / -fn;
  }
  // ::rintf, not std::rint: that one is a builtin that a compiler may
  // expand inline, and the platform's rintf must decide.
  if (::rintf(fn) != fn) return (fn - fn) / (fn - fn);
  if (fn > 65000.0f) return scale_by_power_of_two(x, 65000);
  if (fn < -65000.0f) return scale_by_power_of_two(x, -65000);
  return scale_by_power_of_two(x, static_cast<int>(fn));
}
