// model.h -- the outcome that __ieee754_scalbf(x, fn) must have in a given
// rounding direction: result bits and exception flags, derived without
// rintf or scalbnf.
//
// Computed from the operands' bits alone, in integers: x's exponent and
// significand, n added to the exponent, the bits shifted out of a result
// below the normal range rounded by the direction, overflow and tininess
// decided from the exponent.  No floating-point operation, and no read of
// the floating-point unit's rounding direction or flags: the model shares
// nothing with the unit under test, natively or emulated, and a fault of
// that unit cannot hide itself by faulting the model alike.  The test
// exhaustive.model_integer_only compiles this code with floating point
// taken away from the compiler and checks that it needs none.
//
// For a whole fn the result is x * 2**n.  x's 24-bit significand is kept
// whole while the result is normal; below 2**-126 the bits that a subnormal
// cannot hold are shifted out and decide the rounding.  The product has no
// bits beyond 24 to round away in an unbounded exponent range, so it is
// tiny before rounding exactly when it is after: the hardware's way of
// detecting tininess does not matter.
#ifndef SCALBF_EXHAUSTIVE_MODEL_H
#define SCALBF_EXHAUSTIVE_MODEL_H

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The rounding directions the model rounds in.
enum class Direction : std::uint8_t { nearest, upward, downward, towardzero };

// The direction of a <cfenv> rounding mode (FE_TONEAREST, ...).  No other
// mode is modelled: asked for one, the model stops rather than guess.
constexpr Direction direction_of(int mode) {
  switch (mode) {
    case FE_TONEAREST: return Direction::nearest;
    case FE_UPWARD: return Direction::upward;
    case FE_DOWNWARD: return Direction::downward;
    case FE_TOWARDZERO: return Direction::towardzero;
    default: std::abort();
  }
}

namespace binary32 {

inline constexpr int kFractionBits = 23;
inline constexpr int kMaxFiniteField = 254;
inline constexpr std::uint32_t kFractionMask = 0x007F'FFFFu;
inline constexpr std::uint32_t kLeadingBit = 0x0080'0000u;  // the implicit 1 of a normal
inline constexpr std::uint32_t kLargestFinite = 0x7F7F'FFFFu;

constexpr std::uint32_t magnitude(std::uint32_t bits) { return bits & ~libm::fp::kSignMask; }
constexpr bool is_nan(std::uint32_t bits) { return magnitude(bits) > libm::fp::kExponentMask; }
constexpr bool is_signaling_nan(std::uint32_t bits) {
  return is_nan(bits) && ((bits & libm::fp::kQuietBit) != 0) == libm::fp::kLegacyNaNs;
}
constexpr bool is_infinite(std::uint32_t bits) {
  return magnitude(bits) == libm::fp::kExponentMask;
}

}  // namespace binary32

// For a finite fn: std::nullopt if fn is not a whole number, else the whole
// number it is, capped to [-cap, cap].  A binary32 of magnitude 2**23 or
// more is whole; below that, fn is whole when the significand bits worth
// less than 1 are all zero.
constexpr std::optional<int> capped_whole_value(std::uint32_t fn, int cap) {
  constexpr int kBias = 127;
  const std::uint32_t magnitude = binary32::magnitude(fn);
  const int sign = (fn & libm::fp::kSignMask) != 0 ? -1 : 1;
  const int exponent = static_cast<int>(magnitude >> binary32::kFractionBits) - kBias;
  if (magnitude == 0) return 0;
  if (exponent < 0) return std::nullopt;  // 0 < |fn| < 1
  if (exponent >= binary32::kFractionBits) return sign * cap;
  const std::uint32_t significand = (magnitude & binary32::kFractionMask) | binary32::kLeadingBit;
  const int fraction_bits = binary32::kFractionBits - exponent;
  if ((significand & ((1u << fraction_bits) - 1)) != 0) return std::nullopt;
  return sign * std::min(static_cast<int>(significand >> fraction_bits), cap);
}

// The exponent the model scales by: fn capped to [-300, 300].
constexpr std::optional<int> capped_whole_exponent(std::uint32_t fn) {
  return capped_whole_value(fn, kSaturatingExponent);
}

// An overflow of this sign: an infinity, or the largest finite where the
// direction rounds toward zero, with overflow and inexact.
constexpr Expected overflowed(std::uint32_t sign, Direction direction) {
  const bool away = direction == Direction::nearest ||
                    (direction == Direction::upward && sign == 0) ||
                    (direction == Direction::downward && sign != 0);
  return exactly(sign | (away ? libm::fp::kExponentMask : binary32::kLargestFinite),
                 FE_OVERFLOW | FE_INEXACT);
}

// x * 2**n for a non-NaN x and |n| <= 2**24, rounded in direction, and its
// flags.
constexpr Expected scaled(std::uint32_t x, int n, Direction direction) {
  const std::uint32_t sign = x & libm::fp::kSignMask;
  const std::uint32_t magnitude = binary32::magnitude(x);
  if (magnitude == 0 || binary32::is_infinite(x)) return exactly(x);
  // |x| = significand * 2**(field - 150), the significand's leading 1 at
  // bit 23: a subnormal's raised there, its field lowered to match.
  std::uint32_t significand = magnitude & binary32::kFractionMask;
  int field = static_cast<int>(magnitude >> binary32::kFractionBits);
  if (field == 0) {
    const int shift = std::countl_zero(significand) - (31 - binary32::kFractionBits);
    significand <<= shift;
    field = 1 - shift;
  } else {
    significand |= binary32::kLeadingBit;
  }
  const int result_field = field + n;
  if (result_field > binary32::kMaxFiniteField) return overflowed(sign, direction);
  if (result_field >= 1)
    return exactly(sign | static_cast<std::uint32_t>(result_field) << binary32::kFractionBits |
                   (significand & binary32::kFractionMask));
  // Below 2**-126: the result is the subnormal significand >> shift, and the
  // bits shifted out (the sticky rest), against half of its last place,
  // round it.  From a shift of 25 on, all 24 bits lie below that half: the
  // same outcome as 25.
  const int shift = std::min(1 - result_field, binary32::kFractionBits + 2);
  const std::uint32_t kept = significand >> shift;
  const std::uint32_t rest = significand & ((1u << shift) - 1);
  const std::uint32_t half = 1u << (shift - 1);
  if (rest == 0) return exactly(sign | kept);
  bool up = false;
  switch (direction) {
    case Direction::nearest: up = rest > half || (rest == half && (kept & 1) != 0); break;
    case Direction::upward: up = sign == 0; break;
    case Direction::downward: up = sign != 0; break;
    case Direction::towardzero: break;
  }
  // Up from the largest subnormal, the carry makes the least normal.
  return exactly(sign | (kept + (up ? 1 : 0)), FE_UNDERFLOW | FE_INEXACT);
}

// The outcome of __ieee754_scalbf(x, fn).  NaN operands give a NaN, invalid
// only when one is signalling; fn = +inf gives x * inf, fn = -inf gives
// x / inf (0 * inf and inf / inf are invalid); a fn that is not whole gives
// a NaN with invalid and the inexact of the whole-ness test; a whole fn
// gives scaled_by(n), the outcome of x * 2**n for the n that fn stands for,
// scaled(x, n) or the same outcome looked up.
template <typename ScaledBy>
constexpr Expected outcome_scaled_by(std::uint32_t x, std::uint32_t fn, ScaledBy&& scaled_by) {
  using libm::fp::kSignMask;
  if (binary32::is_nan(x) || binary32::is_nan(fn))
    return quiet_nan(binary32::is_signaling_nan(x) || binary32::is_signaling_nan(fn) ? FE_INVALID
                                                                                     : 0);
  const std::uint32_t x_sign = x & kSignMask;
  if (binary32::is_infinite(fn)) {
    if ((fn & kSignMask) == 0)
      return binary32::magnitude(x) == 0 ? quiet_nan(FE_INVALID)
                                         : exactly(x_sign | libm::fp::kExponentMask);
    return binary32::is_infinite(x) ? quiet_nan(FE_INVALID) : exactly(x_sign);
  }
  const std::optional<int> n = capped_whole_exponent(fn);
  if (!n) return quiet_nan(FE_INVALID | FE_INEXACT);
  return scaled_by(*n);
}

// The outcome of __ieee754_scalbf on these bit patterns, rounding in the
// <cfenv> mode rounding_mode.
constexpr Expected expected_outcome(std::uint32_t x, std::uint32_t fn, int rounding_mode) {
  const Direction direction = direction_of(rounding_mode);
  return outcome_scaled_by(x, fn, [x, direction](int n) { return scaled(x, n, direction); });
}

// The same model for the calls of a line that holds x fixed, evaluated once
// a line: every whole fn gives one of the outcomes of n = -300 ... 300, here
// computed ahead for this x, so that a call's outcome is a classification of
// fn's bits and a lookup.
class FixedXModel {
 public:
  FixedXModel(std::uint32_t x, int rounding_mode) : x_(x) {
    const Direction direction = direction_of(rounding_mode);
    for (int n = -kSaturatingExponent; n <= kSaturatingExponent; ++n)
      scaled_[slot(n)] = binary32::is_nan(x) ? quiet_nan(0) : scaled(x, n, direction);
  }

  Expected operator()(std::uint32_t fn) const {
    return outcome_scaled_by(x_, fn, [this](int n) { return scaled_[slot(n)]; });
  }

 private:
  // The place of n, -300 <= n <= 300, in the table.
  static constexpr std::size_t slot(int n) {
    const int from_least = n + kSaturatingExponent;
    return static_cast<std::size_t>(from_least);
  }

  std::uint32_t x_;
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
// fn is not whole or not finite, take the model as it stands.
class FixedFnModel {
 public:
  FixedFnModel(std::uint32_t fn, int rounding_mode)
      : fn_(fn), direction_(direction_of(rounding_mode)) {
    const std::optional<int> n =
        binary32::magnitude(fn) < libm::fp::kExponentMask ? capped_whole_exponent(fn) : std::nullopt;
    shift_ = n ? static_cast<std::uint32_t>(*n) << binary32::kFractionBits : 0;
    for (std::uint32_t binade = 0; binade < kBinades; ++binade) {
      const int field = static_cast<int>(binade & 0xFF);
      rules_[binade] = Rule::model;
      if (!n || field == 0 || field > binary32::kMaxFiniteField) continue;
      if (field + *n >= 1 && field + *n <= binary32::kMaxFiniteField) {
        rules_[binade] = Rule::shifted;
      } else if (field + *n > binary32::kMaxFiniteField) {
        rules_[binade] = Rule::overflows;
        overflowed_[binade] = scaled(binade << binary32::kFractionBits, *n, direction_);
      }
    }
  }

  Expected operator()(std::uint32_t x) const {
    const std::uint32_t binade = x >> binary32::kFractionBits;
    switch (rules_[binade]) {
      case Rule::shifted: return exactly(x + shift_);
      case Rule::overflows: return overflowed_[binade];
      case Rule::model: break;
    }
    return outcome_scaled_by(x, fn_, [this, x](int n) { return scaled(x, n, direction_); });
  }

 private:
  static constexpr std::uint32_t kBinades = 512;  // sign and exponent field
  enum class Rule : std::uint8_t { model, shifted, overflows };

  std::uint32_t fn_;
  Direction direction_;
  std::uint32_t shift_;  // n in the exponent field, two's complement
  std::array<Rule, kBinades> rules_;
  std::array<Expected, kBinades> overflowed_{};
};

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_MODEL_H
