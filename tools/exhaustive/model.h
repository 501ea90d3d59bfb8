// model.h -- the outcome that __ieee754_scalbf(x, fn) must have in the
// current rounding direction: result bits and exception flags, derived
// without rintf or scalbnf.
//
// For a whole fn the result is x * 2**n.  Every binary32 x times 2**n with
// |n| <= 300 is exact in binary64: a nonzero finite |x| lies in
// [2**-149, 2**128), the product in [2**-449, 2**428], well inside
// binary64's normal range, and it keeps x's 24-bit significand.  One
// conversion to binary32 in the current rounding direction then rounds once,
// correctly.  The flags follow from the exact and the rounded value, without
// reading the hardware's: inexact when they differ, with overflow when the
// exact one is beyond the largest finite and underflow when it is below the
// least normal (IEEE's default: tiny and inexact).  The product has no bits
// beyond 24 to round away in an unbounded exponent range, so it is tiny
// before rounding exactly when it is after: the hardware's way of detecting
// tininess does not matter.
#ifndef SCALBF_EXHAUSTIVE_MODEL_H
#define SCALBF_EXHAUSTIVE_MODEL_H

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fp_bits.h"
#include "outcome.h"

namespace scalbf_exhaustive {

// Checked against a call with scalbf_util::matches, as the tests do.
using Expected = scalbf_util::Outcome;
using scalbf_util::exactly;
using scalbf_util::quiet_nan;

// Whole exponents of at least this magnitude all give the same outcome.
// |x| * 2**300 >= 2**-149 * 2**300 = 2**151 overflows for every nonzero
// finite x, and |x| * 2**-300 < 2**128 * 2**-300 = 2**-172 lies below half
// the least subnormal: the result is then fixed by the sign of x and the
// rounding direction alone (an infinity or the largest finite, a zero or the
// least subnormal, with overflow or underflow and inexact), and zeros and
// infinities stay as they are.  So a whole fn beyond +-300 -- the routine's
// clamp to +-65000 and every whole fn up to the largest finite included --
// is modelled as +-300.
inline constexpr int kSaturatingExponent = 300;

// For a finite fn: std::nullopt if fn is not a whole number, else the whole
// number it is, capped to [-cap, cap].  Decided on the bits alone: a
// binary32 of magnitude 2**23 or more is whole; below that, fn is whole when
// the significand bits worth less than 1 are all zero.
constexpr std::optional<int> capped_whole_value(float fn, int cap) {
  constexpr int kBias = 127, kFractionBits = 23;
  const std::uint32_t bits = libm::fp::to_bits(fn);
  const std::uint32_t magnitude = bits & ~libm::fp::kSignMask;
  const int sign = (bits & libm::fp::kSignMask) != 0 ? -1 : 1;
  const int exponent = static_cast<int>(magnitude >> kFractionBits) - kBias;
  if (magnitude == 0) return 0;
  if (exponent < 0) return std::nullopt;  // 0 < |fn| < 1
  if (exponent >= kFractionBits) return sign * cap;
  const std::uint32_t significand = (magnitude & 0x007F'FFFFu) | 0x0080'0000u;
  const int fraction_bits = kFractionBits - exponent;
  if ((significand & ((1u << fraction_bits) - 1)) != 0) return std::nullopt;
  return sign * std::min(static_cast<int>(significand >> fraction_bits), cap);
}

// The exponent the model scales by: fn capped to [-300, 300].
constexpr std::optional<int> capped_whole_exponent(float fn) {
  return capped_whole_value(fn, kSaturatingExponent);
}

// x * 2**n for |n| <= 300, rounded in the current direction, and its flags.
inline Expected scaled(float x, int n) {
  const double power = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + n) << 52);
  const double exact = static_cast<double>(x) * power;
  const float rounded = static_cast<float>(exact);
  const std::uint32_t bits = libm::fp::to_bits(rounded);
  if (static_cast<double>(rounded) == exact) return exactly(bits);
  int exceptions = FE_INEXACT;
  if (std::fabs(exact) > 0x1.fffffep127) exceptions |= FE_OVERFLOW;
  if (std::fabs(exact) < 0x1p-126) exceptions |= FE_UNDERFLOW;
  return exactly(bits, exceptions);
}

// The outcome of __ieee754_scalbf(x, fn).  NaN operands give a NaN, invalid
// only when one is signalling; fn = +inf gives x * inf, fn = -inf gives
// x / inf (0 * inf and inf / inf are invalid); a fn that is not whole gives
// a NaN with invalid and the inexact of the whole-ness test; a whole fn
// gives scaled_by(n), the outcome of x * 2**n for the n that fn stands for,
// scaled(x, n) or the same outcome looked up.
template <typename ScaledBy>
constexpr Expected outcome_scaled_by(float x, float fn, ScaledBy&& scaled_by) {
  using namespace libm::fp;
  if (is_nan(x) || is_nan(fn))
    return quiet_nan(is_signaling_nan(x) || is_signaling_nan(fn) ? FE_INVALID : 0);
  const std::uint32_t x_sign = to_bits(x) & kSignMask;
  const std::uint32_t x_magnitude = to_bits(x) & ~kSignMask;
  if ((to_bits(fn) & ~kSignMask) == kExponentMask) {
    if ((to_bits(fn) & kSignMask) == 0)
      return x_magnitude == 0 ? quiet_nan(FE_INVALID) : exactly(x_sign | kExponentMask);
    return x_magnitude == kExponentMask ? quiet_nan(FE_INVALID) : exactly(x_sign);
  }
  const std::optional<int> n = capped_whole_exponent(fn);
  if (!n) return quiet_nan(FE_INVALID | FE_INEXACT);
  return scaled_by(*n);
}

inline Expected expected_outcome(float x, float fn) {
  return outcome_scaled_by(x, fn, [x](int n) { return scaled(x, n); });
}

// The same model for the calls of a line that holds x fixed, evaluated once
// a line: every whole fn gives one of the outcomes of n = -300 ... 300, here
// computed ahead for this x, so that a call's outcome is a classification of
// fn's bits and a lookup.  Built in the line's rounding direction.
class FixedXModel {
 public:
  explicit FixedXModel(float x) : x_(x) {
    for (int n = -kSaturatingExponent; n <= kSaturatingExponent; ++n)
      scaled_[slot(n)] = scaled(x, n);
  }

  Expected operator()(float fn) const {
    return outcome_scaled_by(x_, fn, [this](int n) { return scaled_[slot(n)]; });
  }

 private:
  // The place of n, -300 <= n <= 300, in the table.
  static constexpr std::size_t slot(int n) {
    const int from_least = n + kSaturatingExponent;
    return static_cast<std::size_t>(from_least);
  }

  float x_;
  std::array<Expected, 2 * kSaturatingExponent + 1> scaled_;
};

// The same model for the calls of a line that holds fn fixed, evaluated once
// a binade of x (its sign and exponent field) where all of the binade's x
// must give the same rule.  For a whole fn standing for n and a normal x of
// exponent field e:
//   1 <= e + n <= 254  x * 2**n is normal and exact: x's bits with n added
//                      to the exponent field, no flag;
//   e + n >= 255       |x| * 2**n >= 2**128 overflows for every x of the
//                      binade: one outcome, that of its first x;
//   e + n <= 0         the result is below the normal range and rounds by
//                      x's significand: the model as it stands.
// Zeros, subnormals, infinities and NaNs (fields 0 and 255), and every x when
// fn is not whole or not finite, take the model as it stands.  Built in the
// line's rounding direction.
class FixedFnModel {
 public:
  explicit FixedFnModel(float fn) : fn_(fn) {
    constexpr int kMaxField = 254;
    const bool finite = (libm::fp::to_bits(fn) & ~libm::fp::kSignMask) < libm::fp::kExponentMask;
    const std::optional<int> n = finite ? capped_whole_exponent(fn) : std::nullopt;
    shift_ = n ? static_cast<std::uint32_t>(*n) << kFractionBits : 0;
    for (std::uint32_t binade = 0; binade < kBinades; ++binade) {
      const int field = static_cast<int>(binade & 0xFF);
      rules_[binade] = Rule::model;
      if (!n || field == 0 || field > kMaxField) continue;
      if (field + *n >= 1 && field + *n <= kMaxField) {
        rules_[binade] = Rule::shifted;
      } else if (field + *n > kMaxField) {
        rules_[binade] = Rule::overflows;
        overflowed_[binade] = scaled(libm::fp::from_bits(binade << kFractionBits), *n);
      }
    }
  }

  Expected operator()(float x) const {
    const std::uint32_t bits = libm::fp::to_bits(x);
    const std::uint32_t binade = bits >> kFractionBits;
    switch (rules_[binade]) {
      case Rule::shifted: return exactly(bits + shift_);
      case Rule::overflows: return overflowed_[binade];
      case Rule::model: break;
    }
    return expected_outcome(x, fn_);
  }

 private:
  static constexpr int kFractionBits = 23;
  static constexpr std::uint32_t kBinades = 512;  // sign and exponent field
  enum class Rule : std::uint8_t { model, shifted, overflows };

  float fn_;
  std::uint32_t shift_;  // n in the exponent field, two's complement
  std::array<Rule, kBinades> rules_;
  std::array<Expected, kBinades> overflowed_{};
};

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_MODEL_H
