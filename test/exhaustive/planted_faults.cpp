// scalbf-exhaustive-planted FAULT [OPTION]... -- the exhaustive verifier run
// on a deliberately wrong routine, to show that it reports the fault.  Each
// fault wraps the library's routine and breaks one of its behaviours, or
// makes the routine's calls into the math library itself.  Most differ from
// the right outcome in one respect alone (one flag, the result in one way or
// in one rounding direction, the caller's flags, errno, one part of the
// calls, the operands of one NaN class, the caller's control state), so
// that one check of the verifier alone can see them.  "unchanged" runs the library's routine as it is, and
// "any-quiet-nan" a routine that is right by another choice of NaN.
#include <dlfcn.h>
#include <math.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "fenv_util.h"
#include "fp_bits.h"
#include "model.h"
#include "operand_witness.h"
#include "scalbf.h"
#include "verifier.h"

namespace {

using libm::fp::from_bits;
using libm::fp::is_nan;
using libm::fp::kQuietBit;
using libm::fp::kSignMask;
using libm::fp::to_bits;
using scalbf_util::raised_exceptions;

bool not_whole(float fn) {
  return !is_nan(fn) && std::isfinite(fn) && !scalbf_exhaustive::capped_whole_exponent(to_bits(fn));
}

// The whole number fn is, up to 2**24 in magnitude, if it is one.
std::optional<int> whole(float fn) {
  if (is_nan(fn) || !std::isfinite(fn)) return std::nullopt;
  return scalbf_exhaustive::capped_whole_value(to_bits(fn), 1 << 24);
}

bool makes_no_call(float x, float fn) { return is_nan(x) || !std::isfinite(fn); }

// The n of the routine's scalbnf(x, n), if it calls it.
std::optional<int> scaling_exponent(float x, float fn) {
  if (makes_no_call(x, fn)) return std::nullopt;
  const std::optional<int> n = whole(fn);
  if (!n) return std::nullopt;
  return std::clamp(*n, -65000, 65000);
}

// The routine's own steps for a finite fn, with the scaling and rounding
// functions passed in.
float scale_by_finite(float x, float fn, int clamp, float (*round)(float),
                      float (*scale)(float, int)) {
  if (round(fn) != fn) {
    const float zero = fn - fn;
    return zero / zero;
  }
  if (fn > 65000.0f) return scale(x, clamp);
  if (fn < -65000.0f) return scale(x, -clamp);
  return scale(x, static_cast<int>(fn));
}

float with_sign_flipped(float value) { return from_bits(to_bits(value) ^ kSignMask); }

// Raises exactly these flags, as a routine's own operations would: 0/0
// invalid, 1/0 divbyzero, and inexact with overflow (huge * huge), with
// underflow (tiny * tiny) and alone (1 + tiny).
void raise_by_arithmetic(int flags) {
  volatile float zero = 0.0f, one = 1.0f, huge = 0x1p127f, tiny = 0x1p-126f;
  volatile float sink = 0.0f;
  if ((flags & FE_INVALID) != 0) sink = zero / zero;
  if ((flags & FE_DIVBYZERO) != 0) sink = one / zero;
  if ((flags & FE_OVERFLOW) != 0) sink = huge * huge;
  if ((flags & FE_UNDERFLOW) != 0) sink = tiny * tiny;
  if ((flags & FE_INEXACT) != 0) sink = one + tiny;
  static_cast<void>(sink);
}

// --- One flag ----------------------------------------------------------------
// No input is due divbyzero: it can only be raised wrongly.

// The call's own kFlag lowered again where it raises it (a caller's is kept).
template <int kFlag>
float loses_flag(float x, float fn) {
  const int before = raised_exceptions();
  const float result = __ieee754_scalbf(x, fn);
  if ((before & kFlag) == 0) std::feclearexcept(kFlag);
  return result;
}

// kFlag raised where neither the call nor its caller raised it; overflow and
// underflow only where inexact, which their arithmetic raises too, is
// raised already.
template <int kFlag>
float raises_flag(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  constexpr int kAlong = (kFlag & (FE_OVERFLOW | FE_UNDERFLOW)) != 0 ? FE_INEXACT : 0;
  const int raised = raised_exceptions();
  if ((raised & kFlag) == 0 && (raised & kAlong) == kAlong) raise_by_arithmetic(kFlag);
  return result;
}

// A spurious divbyzero raised in the x87 unit on x86 (on x86-64 the verifier
// reads MXCSR, and the x87 status word only after a chunk of calls that left
// a flag there); by arithmetic elsewhere.
float x87_divbyzero(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("fldz\n\tfld1\n\tfdiv %%st(1), %%st\n\tfstp %%st(0)\n\tfstp %%st(0)" :::
                   "st", "st(1)");
#else
  raise_by_arithmetic(FE_DIVBYZERO);
#endif
  return result;
}

// An exact subnormal result raises inexact.  glibc's feraiseexcept on x86-64
// raises it in the x87 unit, out of sight of MXCSR.
float inexact_subnormal(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (std::fpclassify(result) == FP_SUBNORMAL) std::feraiseexcept(FE_INEXACT);
  return result;
}

// --- The result --------------------------------------------------------------

// A NaN result that is signalling, its sign and the flags kept: what a float
// comparison (isnan) takes for a right one.  (32-bit x86 returns a binary32
// in the x87 unit, which quiets it on the way back and raises invalid.)
float signaling_nan_result(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (!is_nan(result)) return result;
  // The quiet bit turned to its signalling sense; a payload kept.
  const std::uint32_t bits = to_bits(result);
  return from_bits(libm::fp::kLegacyNaNs ? bits | kQuietBit : (bits & ~kQuietBit) | 1);
}

// A zero result of the other sign: what a float comparison (==) takes for a
// right one.
float zero_sign_flipped(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  return (to_bits(result) & ~kSignMask) == 0 ? with_sign_flipped(result) : result;
}

// Right: a NaN's sign and payload are the hardware's choice, so any quiet NaN
// will do.  Another sign and payload, still quiet.
float any_quiet_nan(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  return is_nan(result) ? from_bits(to_bits(result) ^ (kSignMask | 1)) : result;
}

// In the rounding direction kDirection of scalbf_util::kRoundingDirections,
// as the hardware's rounding mode has it, the routine rounds as in the next
// one: wrong in that direction alone.
template <std::size_t kDirection>
float wrong_in(float x, float fn) {
  constexpr auto& kDirections = scalbf_util::kRoundingDirections;
  if (scalbf_util::current_rounding() != kDirections[kDirection].mode)
    return __ieee754_scalbf(x, fn);
  const scalbf_util::ScopedRounding other(kDirections[(kDirection + 1) % kDirections.size()].mode);
  return __ieee754_scalbf(x, fn);
}

// --- Behaviours of the routine -----------------------------------------------

// A fn that is not whole gives a stored quiet NaN and raises nothing.
float quiet_domain_error(float x, float fn) {
  if (!is_nan(x) && not_whole(fn)) return from_bits(libm::fp::kQuietNaN);
  return __ieee754_scalbf(x, fn);
}

// fn = -inf is taken for +inf: x * inf in place of x / inf.
float minus_inf_as_plus(float x, float fn) {
  if (to_bits(fn) == 0xFF80'0000) fn = -fn;
  return __ieee754_scalbf(x, fn);
}

// A fn that is not whole is truncated and x scaled by it.
float truncated_fraction(float x, float fn) {
  return __ieee754_scalbf(x, not_whole(fn) ? std::trunc(fn) : fn);
}

// Wrong only where both operands lie in a band: 2**64 <= |x| < 2**100 and
// 301 < n < 65000, where every result has saturated.
float band_of_both(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  const std::uint32_t magnitude = to_bits(x) & ~kSignMask;
  const std::optional<int> n = whole(fn);
  if (magnitude >= 0x5F80'0000 && magnitude < 0x7180'0000 && n && *n > 301 && *n < 65000)
    return -result;
  return result;
}

// Wrong only for x whose low 12 bits are 0x123, with 301 < |n| < 65000.
float low_bits_of_x(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  const std::optional<int> n = whole(fn);
  if ((to_bits(x) & 0xFFF) == 0x123 && n && std::abs(*n) > 301 && std::abs(*n) < 65000)
    return -result;
  return result;
}

// --- The caller's flags and errno --------------------------------------------

// The caller's flags among kFlags lowered on entry: every result and every
// flag of the call itself stays right.
template <int kFlags>
float lowers_caller_flags(float x, float fn) {
  std::feclearexcept(kFlags);
  return __ieee754_scalbf(x, fn);
}

// Wrong only when the caller has raised a flag: a spurious invalid, or the
// result's sign flipped.
float invalid_after_caller_flags(float x, float fn) {
  const bool caller_flags = raised_exceptions() != 0;
  const float result = __ieee754_scalbf(x, fn);
  if (caller_flags && (raised_exceptions() & FE_INVALID) == 0) raise_by_arithmetic(FE_INVALID);
  return result;
}
float sign_after_caller_flags(float x, float fn) {
  const bool caller_flags = raised_exceptions() != 0;
  const float result = __ieee754_scalbf(x, fn);
  return caller_flags ? with_sign_flipped(result) : result;
}

// A fn that is not whole sets errno, as the routine's own steps never may:
// errno changed where scalbnf is not called.
float sets_errno(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (!is_nan(x) && not_whole(fn)) errno = EDOM;
  return result;
}

// errno replaced where the routine calls scalbnf, and only there.
float errno_after_scalbnf(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (scaling_exponent(x, fn)) errno = EDOM;
  return result;
}

// A routine that leaves errno changed where the caller's was 0 (breaking
// "errno = 0; call; test"), or sets it to 0 where it was not.
float errno_when_zero(float x, float fn) {
  const bool was_zero = errno == 0;
  const float result = __ieee754_scalbf(x, fn);
  if (was_zero && errno == 0) errno = EDOM;
  return result;
}
float clears_errno(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  errno = 0;
  return result;
}

// The caller's flags all lowered, only where exactly kState of them were
// raised before the call, and x is a number: the invalid that a signalling
// NaN raises in the call (on MIPS, 0x7fc00000 is one) would hide the
// caller's invalid lowered.
template <int kState>
float lowers_flags_in_state(float x, float fn) {
  if (raised_exceptions() == kState && !std::isnan(x)) std::feclearexcept(FE_ALL_EXCEPT);
  return __ieee754_scalbf(x, fn);
}

// --- The caller's control state ----------------------------------------------
// Each fault leaves a part of it changed after the calls whose operands'
// low bytes XOR to 0x5A or 0xFF, with the result and the flags right: on a
// line at stride 65537 over one operand whose other's low byte is 0, its
// calls 90 and 255 and every 256th after each, so in the middle of a block
// of the verifier's calls, before a subnormal x on a value line, and at its
// end.

bool leaves_state_after(float x, float fn) {
  const std::uint32_t low_byte = (to_bits(x) ^ to_bits(fn)) & 0xFF;
  return low_byte == 0x5A || low_byte == 0xFF;
}

// The bits of the fields of the control state that bear one of these names.
scalbf_util::ControlWord control_fields(std::initializer_list<std::string_view> names) {
  scalbf_util::ControlWord bits = 0;
  for (const scalbf_util::ControlField& field : scalbf_util::kControlFields)
    if (std::ranges::find(names, field.name) != names.end()) bits |= field.mask;
  return bits;
}

// The rounding direction left downward, as fesetround sets it (on x86 in
// both units).
float leaves_rounding_downward(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (leaves_state_after(x, fn)) scalbf_util::set_rounding(FE_DOWNWARD);
  return result;
}

// The same, only where the caller had flags raised.
float rounding_after_caller_flags(float x, float fn) {
  const bool caller_flags = raised_exceptions() != 0;
  const float result = __ieee754_scalbf(x, fn);
  if (caller_flags) scalbf_util::set_rounding(FE_DOWNWARD);
  return result;
}

// The inexact trap left enabled: x86's mask bits cleared, the enable bit set
// elsewhere; only after a call that raised no flag, which the trap would
// take at once.
float leaves_inexact_trap(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (leaves_state_after(x, fn) && raised_exceptions() == 0) {
    const scalbf_util::ControlWord trap = control_fields({"inexact trap", "x87 inexact trap"});
#if defined(__x86_64__) || defined(__i386__)
    scalbf_util::set_control_word(scalbf_util::control_word() & ~trap);
#else
    scalbf_util::set_control_word(scalbf_util::control_word() | trap);
#endif
  }
  return result;
}

// Subnormals flushed: x86's denormals-are-zero and flush-to-zero, PowerPC's
// non-IEEE mode, the flush-to-zero bit of Arm and MIPS, left set.
float leaves_flush_to_zero(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (leaves_state_after(x, fn))
    scalbf_util::set_control_word(
        scalbf_util::control_word() |
        control_fields({"denormals-are-zero", "flush-to-zero", "non-IEEE mode"}));
  return result;
}

// --- The calls into the math library -----------------------------------------
// Each with the routine's result and flags; the calls go through the
// program's interposed rintf and scalbnf.

// A call whose result no one reads.
void call_for_nothing(float (*function)(float, int), float x, int n) {
  volatile float sink = function(x, n);
  static_cast<void>(sink);
}

// An extra rintf call when x < -1 (a quiet comparison: no flag).
float extra_rintf_below_minus_one(float x, float fn) {
  if (std::isless(x, -1.0f) && std::isfinite(fn)) static_cast<void>(rintf(fn));
  return __ieee754_scalbf(x, fn);
}

// An extra rintf call when rounding upward.
float extra_rintf_in_upward(float x, float fn) {
  if (scalbf_util::current_rounding() == FE_UPWARD && !makes_no_call(x, fn))
    static_cast<void>(rintf(fn));
  return __ieee754_scalbf(x, fn);
}

// For a whole negative fn, no rintf: whole-ness read from the bits.  (A
// routine that never calls rintf cannot be told from one whose rintf was
// expanded inline: the verifier then leaves the call sweep out.)
float rintf_skipped(float x, float fn) {
  if (const std::optional<int> n = scaling_exponent(x, fn); n && std::signbit(fn))
    return scalbnf(x, *n);
  return __ieee754_scalbf(x, fn);
}

// rintf asked about -fn in place of fn: -rintf(-fn) equals fn exactly when
// rintf(fn) does.
float negated_rintf(float fn) { return -rintf(-fn); }
float rintf_argument(float x, float fn) {
  if (makes_no_call(x, fn)) return __ieee754_scalbf(x, fn);
  return scale_by_finite(x, fn, 65000, negated_rintf, scalbnf);
}

// For a negative x, rounding to nearest, scalbnf handed -x and its result
// negated: the same result and flags, as nearest is symmetric, but scalbnf
// gets x with its sign flipped.
float scalbnf_of_magnitude(float x, int n) {
  if (!std::signbit(x) || scalbf_util::current_rounding() != FE_TONEAREST) return scalbnf(x, n);
  return -scalbnf(-x, n);
}
float scalbnf_x_sign(float x, float fn) {
  if (makes_no_call(x, fn)) return __ieee754_scalbf(x, fn);
  return scale_by_finite(x, fn, 65000, rintf, scalbnf_of_magnitude);
}

// For a zero or infinite x, scalbnf handed -n, which gives the same result.
float scalbnf_of_negated_n(float x, int n) {
  return scalbnf(x, std::fpclassify(x) == FP_ZERO || std::isinf(x) ? -n : n);
}
float scalbnf_n_sign(float x, float fn) {
  if (makes_no_call(x, fn)) return __ieee754_scalbf(x, fn);
  return scale_by_finite(x, fn, 65000, rintf, scalbnf_of_negated_n);
}

// For a whole fn, scalbnf called first, then rintf.
float scalbnf_before_rintf(float x, float fn) {
  if (const std::optional<int> n = scaling_exponent(x, fn)) {
    const float result = scalbnf(x, *n);
    static_cast<void>(rintf(fn));
    return result;
  }
  return __ieee754_scalbf(x, fn);
}

// For a whole fn, scalbnf called again, to the same effect.
float scalbnf_twice(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (const std::optional<int> n = scaling_exponent(x, fn)) call_for_nothing(scalbnf, x, *n);
  return result;
}

// For a fn that is not whole, scalbnf(x, 0) as well, which gives x exactly.
float scalbnf_for_fraction(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (!makes_no_call(x, fn) && not_whole(fn)) call_for_nothing(scalbnf, x, 0);
  return result;
}

// scalbnf handed a normal x with its last bit flipped where |n| >= 300: the
// result has saturated, to the same value, either way.
float scalbnf_of_neighbour(float x, int n) {
  const bool saturated = std::abs(n) >= 300 && std::isnormal(x);
  return scalbnf(saturated ? from_bits(to_bits(x) ^ 1) : x, n);
}
float scalbnf_x_argument(float x, float fn) {
  if (makes_no_call(x, fn)) return __ieee754_scalbf(x, fn);
  return scale_by_finite(x, fn, 65000, rintf, scalbnf_of_neighbour);
}

// Clamps to +-65535 in place of +-65000: every result and flag is the same,
// as the scaling has saturated long before, but scalbnf gets another n.
float wide_clamp(float x, float fn) {
  if (makes_no_call(x, fn)) return __ieee754_scalbf(x, fn);
  return scale_by_finite(x, fn, 65535, rintf, scalbnf);
}

// A NaN test that misses the NaN of payload 1: such an x goes on as if it
// were a number, to rintf and scalbnf for a finite fn.
float nan_test_misses_payload_1(float x, float fn) {
  // Its own bit pattern (either sign): a change of the shared masks leaves this fault as it is.
  if ((to_bits(x) & 0x7FFF'FFFF) != 0x7F80'0001 || is_nan(fn)) return __ieee754_scalbf(x, fn);
  if (std::isinf(fn)) return fn > 0 ? x * fn : x / -fn;
  return scale_by_finite(x, fn, 65000, rintf, scalbnf);
}

// Right in every result and call, but the calls bypass the program's
// rintf and scalbnf, going to the math library's own: no call is seen.
float unseen_calls(float x, float fn) {
  static const auto real_rintf = reinterpret_cast<float (*)(float)>(dlsym(RTLD_NEXT, "rintf"));
  static const auto real_scalbnf =
      reinterpret_cast<float (*)(float, int)>(dlsym(RTLD_NEXT, "scalbnf"));
  if (makes_no_call(x, fn)) return __ieee754_scalbf(x, fn);
  return scale_by_finite(x, fn, 65000, real_rintf, real_scalbnf);
}

// --- The first call ----------------------------------------------------------
// The first call of the process, which is the verifier's probe of whether
// the routine's calls are seen where the plan has the call sweep: its result
// negated, or made without the calls (bypassing the program's rintf and
// scalbnf as unseen_calls above does), the later calls right. A word, not a
// bool: RISC-V exchanges a byte only through libatomic.
std::atomic<int> first_call_made{0};

float first_call_wrong(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  return first_call_made.exchange(1) ? result : -result;
}

float first_call_unseen(float x, float fn) {
  return first_call_made.exchange(1) ? __ieee754_scalbf(x, fn) : unseen_calls(x, fn);
}

// --- The last calls of a line -----------------------------------------------

// A negative NaN operand, the other a number, taken for a number: rintf
// called on fn, and the other operand returned.  A line over bit patterns
// ends with the negative NaNs: with a stride that makes it several chunks
// long, this fault lies in its last chunk alone.
float negative_nan_operand(float x, float fn) {
  const bool x_negative_nan = is_nan(x) && std::signbit(x) && !is_nan(fn);
  const bool fn_negative_nan = is_nan(fn) && std::signbit(fn) && !is_nan(x);
  if (!x_negative_nan && !fn_negative_nan) return __ieee754_scalbf(x, fn);
  static_cast<void>(rintf(fn));
  return x_negative_nan ? fn : x;
}

// --- Operands on the way -----------------------------------------------------

// Operands altered on their way to the callee, the routine and the witness
// alike: what the verifier's own code would do to them if it moved binary32
// values through the x87 unit, or through any path that quiets a signalling
// NaN.
#if defined(__i386__)
float on_the_way(float operand) {
  float arrived;
  asm volatile("flds %1\n\tfstps %0" : "=m"(arrived) : "m"(operand));
  return arrived;
}
#else
float on_the_way(float operand) {
  using namespace libm::fp;
  return is_signaling_nan(operand) ? from_bits(to_bits(operand) ^ kQuietBit) : operand;
}
#endif
float altered_operands(float x, float fn) {
  return __ieee754_scalbf(on_the_way(x), on_the_way(fn));
}
float altered_witness(float x, float fn) { return scalbf_witness(on_the_way(x), on_the_way(fn)); }

// The NaNs of one class alone, that of the bit pattern kClass (its sign and
// quiet bit), arrive with their sign flipped, for the routine and the witness
// alike.  The outcome stays right, as any quiet NaN will do and the flip
// keeps a NaN quiet or signalling: only the witness can see it.
template <std::uint32_t kClass>
float nan_class_on_the_way(float operand) {
  constexpr std::uint32_t kClassBits = kSignMask | kQuietBit;
  const bool in_class = is_nan(operand) && (to_bits(operand) & kClassBits) == (kClass & kClassBits);
  return in_class ? with_sign_flipped(operand) : operand;
}
template <std::uint32_t kClass>
float altered_nan_class(float x, float fn) {
  return __ieee754_scalbf(nan_class_on_the_way<kClass>(x), nan_class_on_the_way<kClass>(fn));
}
template <std::uint32_t kClass>
float altered_nan_class_witness(float x, float fn) {
  return scalbf_witness(nan_class_on_the_way<kClass>(x), nan_class_on_the_way<kClass>(fn));
}

struct Fault {
  std::string_view name;
  scalbf_exhaustive::Routine routine;
  scalbf_exhaustive::Routine witness = scalbf_witness;
};
constexpr Fault kFaults[] = {
    // No fault: the library's routine, checked by this program, a verifier
    // built otherwise than scalbf-exhaustive; and a right choice of NaN.
    {"unchanged", __ieee754_scalbf},
    {"any-quiet-nan", any_quiet_nan},
    // One flag lost where it is due, or raised where it is not.
    {"loses-invalid", loses_flag<FE_INVALID>},
    {"loses-overflow", loses_flag<FE_OVERFLOW>},
    {"loses-underflow", loses_flag<FE_UNDERFLOW>},
    {"loses-inexact", loses_flag<FE_INEXACT>},
    {"raises-invalid", raises_flag<FE_INVALID>},
    {"raises-divbyzero", raises_flag<FE_DIVBYZERO>},
    {"raises-overflow", raises_flag<FE_OVERFLOW>},
    {"raises-underflow", raises_flag<FE_UNDERFLOW>},
    {"raises-inexact", raises_flag<FE_INEXACT>},
    {"x87-divbyzero", x87_divbyzero},
    {"inexact-subnormal", inexact_subnormal},
    // The result: a NaN's quietness, a zero's sign, one rounding direction.
    {"signaling-nan-result", signaling_nan_result},
    {"zero-sign-flipped", zero_sign_flipped},
    {"wrong-in-nearest", wrong_in<0>},
    {"wrong-in-upward", wrong_in<1>},
    {"wrong-in-downward", wrong_in<2>},
    {"wrong-in-towardzero", wrong_in<3>},
    // Behaviours of the routine.
    {"quiet-domain-error", quiet_domain_error},
    {"minus-inf-as-plus", minus_inf_as_plus},
    {"truncated-fraction", truncated_fraction},
    {"band-of-both", band_of_both},
    {"low-bits-of-x", low_bits_of_x},
    // The caller's flags, all or one, and the outcome after them; errno.
    {"lowers-flags", lowers_caller_flags<FE_ALL_EXCEPT>},
    {"lowers-caller-invalid", lowers_caller_flags<FE_INVALID>},
    {"lowers-caller-divbyzero", lowers_caller_flags<FE_DIVBYZERO>},
    {"lowers-caller-overflow", lowers_caller_flags<FE_OVERFLOW>},
    {"lowers-caller-underflow", lowers_caller_flags<FE_UNDERFLOW>},
    {"lowers-caller-inexact", lowers_caller_flags<FE_INEXACT>},
    {"invalid-after-caller-flags", invalid_after_caller_flags},
    {"sign-after-caller-flags", sign_after_caller_flags},
    {"sets-errno", sets_errno},
    {"errno-after-scalbnf", errno_after_scalbnf},
    {"errno-when-zero", errno_when_zero},
    {"clears-errno", clears_errno},
    {"lowers-flags-after-underflow-inexact", lowers_flags_in_state<FE_UNDERFLOW | FE_INEXACT>},
    {"lowers-flags-after-all-five", lowers_flags_in_state<scalbf_util::kAllExceptions>},
    // The caller's control state left changed; the first call wrong.
    {"leaves-rounding-downward", leaves_rounding_downward},
    {"rounding-after-caller-flags", rounding_after_caller_flags},
    {"leaves-inexact-trap", leaves_inexact_trap},
    {"leaves-flush-to-zero", leaves_flush_to_zero},
    {"first-call-wrong", first_call_wrong},
    {"first-call-unseen", first_call_unseen},
    // The calls: their count, order and arguments.
    {"extra-rintf-below-minus-one", extra_rintf_below_minus_one},
    {"extra-rintf-in-upward", extra_rintf_in_upward},
    {"rintf-skipped", rintf_skipped},
    {"rintf-argument", rintf_argument},
    {"scalbnf-before-rintf", scalbnf_before_rintf},
    {"scalbnf-twice", scalbnf_twice},
    {"scalbnf-for-fraction", scalbnf_for_fraction},
    {"scalbnf-x-argument", scalbnf_x_argument},
    {"scalbnf-x-sign", scalbnf_x_sign},
    {"scalbnf-n-sign", scalbnf_n_sign},
    {"wide-clamp", wide_clamp},
    {"nan-test-misses-payload-1", nan_test_misses_payload_1},
    {"unseen-calls", unseen_calls},
    // The last calls of a line.
    {"negative-nan-operand", negative_nan_operand},
    // Operands altered on the way: every signalling NaN, or one NaN class.
    {"altered-operands", altered_operands, altered_witness},
    {"altered-nans-7f800001", altered_nan_class<0x7F80'0001>,
     altered_nan_class_witness<0x7F80'0001>},
    {"altered-nans-7fc00000", altered_nan_class<0x7FC0'0000>,
     altered_nan_class_witness<0x7FC0'0000>},
    {"altered-nans-ff800001", altered_nan_class<0xFF80'0001>,
     altered_nan_class_witness<0xFF80'0001>},
    {"altered-nans-ffc00000", altered_nan_class<0xFFC0'0000>,
     altered_nan_class_witness<0xFFC0'0000>},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2)
    for (const Fault& fault : kFaults)
      if (argv[1] == fault.name)
        return scalbf_exhaustive::run_verifier(std::span(argv + 2, argc - 2), fault.routine,
                                               fault.witness);
  std::fputs("usage: scalbf-exhaustive-planted FAULT [OPTION]...; FAULT is one of", stderr);
  for (const Fault& fault : kFaults) std::fprintf(stderr, " %s", fault.name.data());
  std::fputs("\n", stderr);
  return 2;
}
