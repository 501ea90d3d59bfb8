// call_model.h -- the calls that __ieee754_scalbf(x, fn) must make into the
// math library, derived from the bit patterns alone.
//
// No call for a NaN x or fn, nor for an infinite fn; otherwise rintf(fn)
// once, and for a whole fn then scalbnf(x, n) once, where n is fn itself
// within +-65000 and +-65000 beyond.  A binary32 of magnitude 2**23 or more
// is whole; below that, fn is whole when its significand bits worth less
// than 1 are all zero.
#ifndef SCALBF_EXHAUSTIVE_CALL_MODEL_H
#define SCALBF_EXHAUSTIVE_CALL_MODEL_H

#include <cstdint>
#include <optional>

#include "fp_bits.h"

namespace scalbf_exhaustive {

inline constexpr int kClampedExponent = 65000;

struct ExpectedCalls {
  bool rintf;                    // rintf(fn), once
  std::optional<int> scalbnf_n;  // then scalbnf(x, n), once
};

constexpr ExpectedCalls expected_calls(float x, float fn) {
  using namespace libm::fp;
  constexpr int kBias = 127, kFractionBits = 23;
  const std::uint32_t magnitude = to_bits(fn) & ~kSignMask;
  if (is_nan(x) || magnitude >= kExponentMask) return {false, std::nullopt};
  const int sign = (to_bits(fn) & kSignMask) != 0 ? -1 : 1;
  const int exponent = static_cast<int>(magnitude >> kFractionBits) - kBias;
  if (magnitude == 0) return {true, 0};
  if (exponent < 0) return {true, std::nullopt};  // 0 < |fn| < 1
  if (exponent >= kFractionBits) return {true, sign * kClampedExponent};
  const std::uint32_t significand = (magnitude & 0x007F'FFFFu) | 0x0080'0000u;
  const int fraction_bits = kFractionBits - exponent;
  if ((significand & ((1u << fraction_bits) - 1)) != 0) return {true, std::nullopt};
  const auto whole = static_cast<int>(significand >> fraction_bits);
  return {true, sign * (whole > kClampedExponent ? kClampedExponent : whole)};
}

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_CALL_MODEL_H
