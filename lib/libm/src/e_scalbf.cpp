// e_scalbf.cpp -- __ieee754_scalbf(x, fn): x * 2**fn for a binary32 exponent.
//
// Method:
//   A whole fn is converted to int and the scaling is left to scalbnf, which
//   rounds once in the caller's rounding direction.  rintf decides whether fn
//   is whole: for finite fn, rintf(fn) == fn exactly when it is.  A whole fn
//   beyond +-65000 is clamped to +-65000 first.  The clamp keeps the
//   conversion to int in range and changes no result and no flag: every
//   nonzero finite binary32 lies within [2**-149, 2**128), so any scaling
//   past 2**+-278 has already saturated to an infinity, the largest finite
//   magnitude, a zero or the least subnormal, as the rounding decides.
//
// Special cases, tested in this order:
//   x or fn NaN           x*fn, a NaN; invalid only for a signalling NaN
//   fn = +inf             x*fn: +-inf; +-0 * inf is a NaN with invalid
//   fn = -inf             x/-fn: +-0; +-inf / inf is a NaN with invalid
//   fn not whole          (fn-fn)/(fn-fn): a NaN, invalid from 0/0
//   fn > 65000, < -65000  scalbnf(x, 65000), scalbnf(x, -65000)
//
// The NaN tests read the bit patterns, so they raise nothing.  One unsigned
// compare of fn's magnitude bits with those of 65000 splits the work: at or
// below it fn is finite and within the bounds, so of the tests above only
// the whole-number one can hold and the others are skipped; above it, fn is
// a NaN, an infinity or a finite number beyond the bounds, and the tests run
// in full.  The finite case of the latter is kept out of line, so that only
// paths that call rintf set up a stack frame, and [[unlikely]] lets the
// common path run straight through.
//
// Every operation is a binary32 operation in the current rounding direction,
// executed at run time: the build forbids folding, contraction and widening,
// and keeps rintf and scalbnf out-of-line calls.

#include "scalbf.h"

#include <math.h>

#include <cmath>
#include <cstdint>

#include "fp_bits.h"
#include "scalbf_ident.h"

namespace {

using libm::fp::from_bits;
using libm::fp::to_bits;

constexpr float kFiniteBound = from_bits(0x7F7F'FFFFu);  // largest finite
constexpr float kZero = from_bits(0x0000'0000u);
constexpr float kUpperBound = from_bits(0x477D'E800u);  // 65000.0
constexpr float kLowerBound = from_bits(0xC77D'E800u);  // -65000.0
constexpr int kUpperExponent = 65000;                   // 0x0000FDE8
constexpr int kLowerExponent = -65000;                  // 0xFFFF0218

// Kept in the object so that ident(1) and strings(1) find the revision.
[[gnu::used]] constexpr char kIdent[] = SCALBF_IDENT;

#ifdef SCALBF_HAVE__SCALBNF
extern "C" float _scalbnf(float, int);
inline float scale_by_power_of_two(float x, int n) { return _scalbnf(x, n); }
#else
inline float scale_by_power_of_two(float x, int n) { return scalbnf(x, n); }
#endif

// |value| as bits: ordered as the magnitudes are, NaNs above infinity.
constexpr std::uint32_t magnitude(float value) { return to_bits(value) & ~libm::fp::kSignMask; }

// For finite fn, "less or greater" is "not equal", and it is the quiet
// comparison that needs no branch of its own for unordered operands.
inline bool is_not_whole(float fn) { return std::islessgreater(rintf(fn), fn); }

// The NaN of a fractional exponent: 0/0 at run time raises invalid.
inline float not_whole_result(float fn) {
  const float zero = fn - fn;
  return zero / zero;
}

// The tests for finite fn, in order: not whole, then the clamp.  Out of line,
// so that its frame is not set up on the paths that return at once.
[[gnu::noinline]] float scale_by_finite(float x, float fn) {
  if (is_not_whole(fn)) return not_whole_result(fn);
  if (fn > kUpperBound) return scale_by_power_of_two(x, kUpperExponent);
  if (fn < kLowerBound) return scale_by_power_of_two(x, kLowerExponent);
  return scale_by_power_of_two(x, static_cast<int>(fn));
}

}  // namespace

[[gnu::visibility("default")]] float __ieee754_scalbf(float x, float fn) {
  if (libm::fp::is_nan(x)) [[unlikely]] return x * fn;
  if (magnitude(fn) > to_bits(kUpperBound)) {
    if (libm::fp::is_nan(fn)) return x * fn;
    if (magnitude(fn) > to_bits(kFiniteBound)) {
      if (fn > kZero) return x * fn;
      return x / -fn;
    }
    return scale_by_finite(x, fn);
  }
  // fn is finite and within +-65000: only the whole-number test can hold.
  if (is_not_whole(fn)) [[unlikely]] return not_whole_result(fn);
  return scale_by_power_of_two(x, static_cast<int>(fn));
}
