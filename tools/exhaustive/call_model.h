// call_model.h -- the calls that __ieee754_scalbf(x, fn) must make into the
// math library, derived from the bit patterns alone.
//
// No call for a NaN x or fn, nor for an infinite fn; otherwise rintf(fn)
// once, and for a whole fn then scalbnf(x, n) once, where n is fn itself
// within +-65000 and +-65000 beyond.
#ifndef SCALBF_EXHAUSTIVE_CALL_MODEL_H
#define SCALBF_EXHAUSTIVE_CALL_MODEL_H

#include <cstdint>
#include <optional>

#include "fp_bits.h"
#include "model.h"

namespace scalbf_exhaustive {

inline constexpr int kClampedExponent = 65000;

struct ExpectedCalls {
  bool rintf;                    // rintf(fn), once
  std::optional<int> scalbnf_n;  // then scalbnf(x, n), once
};

constexpr ExpectedCalls expected_calls(float x, float fn) {
  using namespace libm::fp;
  if (is_nan(x) || (to_bits(fn) & ~kSignMask) >= kExponentMask) return {false, std::nullopt};
  return {true, capped_whole_value(to_bits(fn), kClampedExponent)};
}

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_CALL_MODEL_H
