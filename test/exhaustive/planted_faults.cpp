// scalbf-exhaustive-planted FAULT [OPTION]... -- the exhaustive verifier run
// on a deliberately wrong routine, to show that it reports the fault.  Each
// fault wraps the library's routine and breaks one of its behaviours, or
// makes the routine's calls into the math library itself; "unchanged" runs
// the library's routine as it is.
#include <dlfcn.h>
#include <math.h>

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "fp_bits.h"
#include "model.h"
#include "operand_witness.h"
#include "scalbf.h"
#include "verifier.h"

namespace {

using libm::fp::from_bits;
using libm::fp::is_nan;
using libm::fp::kSignMask;
using libm::fp::to_bits;

bool not_whole(float fn) {
  return !is_nan(fn) && std::isfinite(fn) && !scalbf_exhaustive::capped_whole_exponent(fn);
}

// The whole number fn is, up to 2**24 in magnitude, if it is one.
std::optional<int> whole(float fn) {
  if (is_nan(fn) || !std::isfinite(fn)) return std::nullopt;
  return scalbf_exhaustive::capped_whole_value(fn, 1 << 24);
}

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

// An exact subnormal result raises inexact.  glibc's feraiseexcept on x86-64
// raises it in the x87 unit, out of sight of MXCSR.
float inexact_subnormal(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (std::fpclassify(result) == FP_SUBNORMAL) std::feraiseexcept(FE_INEXACT);
  return result;
}

// The caller's flags are lowered on entry: every result and every flag of
// the call itself stays right.
float lowers_flags(float x, float fn) {
  std::feclearexcept(FE_ALL_EXCEPT);
  return __ieee754_scalbf(x, fn);
}

// A fn that is not whole sets errno, as the routine's own steps never may.
float sets_errno(float x, float fn) {
  const float result = __ieee754_scalbf(x, fn);
  if (!is_nan(x) && not_whole(fn)) errno = EDOM;
  return result;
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

bool makes_no_call(float x, float fn) { return is_nan(x) || !std::isfinite(fn); }

// An extra rintf call when x < -1 (a quiet comparison: no flag), with the
// same result and flags.
float extra_rintf_below_minus_one(float x, float fn) {
  if (std::isless(x, -1.0f) && std::isfinite(fn)) static_cast<void>(rintf(fn));
  return __ieee754_scalbf(x, fn);
}

// A NaN test that misses the NaN of payload 1: such an x goes on as if it
// were a number, to rintf and scalbnf for a finite fn.
float nan_test_misses_payload_1(float x, float fn) {
  // Its own bit pattern (either sign): a change of the shared masks leaves this fault as it is.
  if ((to_bits(x) & 0x7FFF'FFFF) != 0x7F80'0001 || is_nan(fn)) return __ieee754_scalbf(x, fn);
  if (std::isinf(fn)) return fn > 0 ? x * fn : x / -fn;
  return scale_by_finite(x, fn, 65000, rintf, scalbnf);
}

// Clamps to +-65535 in place of +-65000: every result and flag is the same,
// as the scaling has saturated long before, but scalbnf gets another n.
// Its calls go through the program's interposed rintf and scalbnf.
float wide_clamp(float x, float fn) {
  if (makes_no_call(x, fn)) return __ieee754_scalbf(x, fn);
  return scale_by_finite(x, fn, 65535, rintf, scalbnf);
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

struct Fault {
  std::string_view name;
  scalbf_exhaustive::Routine routine;
  scalbf_exhaustive::Routine witness = scalbf_witness;
};
constexpr Fault kFaults[] = {
    // No fault: the library's routine, checked by this program, a verifier
    // built otherwise than scalbf-exhaustive.
    {"unchanged", __ieee754_scalbf},
    {"quiet-domain-error", quiet_domain_error},
    {"minus-inf-as-plus", minus_inf_as_plus},
    {"truncated-fraction", truncated_fraction},
    {"inexact-subnormal", inexact_subnormal},
    {"lowers-flags", lowers_flags},
    {"sets-errno", sets_errno},
    {"band-of-both", band_of_both},
    {"low-bits-of-x", low_bits_of_x},
    {"extra-rintf-below-minus-one", extra_rintf_below_minus_one},
    {"nan-test-misses-payload-1", nan_test_misses_payload_1},
    {"wide-clamp", wide_clamp},
    {"unseen-calls", unseen_calls},
    {"altered-operands", altered_operands, altered_witness},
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
