// outcome.h -- what one call of the routine must give (Outcome: a result and
// the exception flags raised), what a call gave (Observed), and whether the
// one is the other.  Shared by the tests, the probe and the exhaustive
// verifier's model.
#ifndef SCALBF_OUTCOME_H
#define SCALBF_OUTCOME_H

#include <cstdint>
#include <string>

#include "binary32_text.h"
#include "fenv_util.h"
#include "fp_bits.h"

namespace scalbf_util {

struct Outcome {
  // Any quiet NaN: its sign and payload are the hardware's choice (0xFFC00000
  // on x86, 0x7FC00000 on PowerPC, 0x7FBFFFFF on MIPS with legacy NaNs).
  bool nan;
  std::uint32_t bits;  // the exact result otherwise; unused for a NaN
  int exceptions;      // exactly these flags, FE_* bits

  friend constexpr bool operator==(const Outcome& a, const Outcome& b) {
    return a.nan == b.nan && (a.nan || a.bits == b.bits) && a.exceptions == b.exceptions;
  }
};

constexpr Outcome quiet_nan(int exceptions) { return {true, 0, exceptions}; }
constexpr Outcome exactly(std::uint32_t bits, int exceptions = 0) {
  return {false, bits, exceptions};
}

// What a call gave: its result, and the flags raised after it.
struct Observed {
  float result;
  int exceptions;  // FE_* bits

  // The same bits and flags.
  friend constexpr bool operator==(const Observed& a, const Observed& b) {
    return libm::fp::to_bits(a.result) == libm::fp::to_bits(b.result) &&
           a.exceptions == b.exceptions;
  }
};

// Whether a call that returned result and raised these flags gave outcome.
inline bool matches(const Outcome& outcome, float result, int raised) {
  if (raised != outcome.exceptions) return false;
  return outcome.nan ? libm::fp::is_quiet_nan(result) : libm::fp::to_bits(result) == outcome.bits;
}
inline bool matches(const Outcome& outcome, const Observed& observed) {
  return matches(outcome, observed.result, observed.exceptions);
}

// "a quiet NaN [invalid]", "0x7f800000 [overflow inexact]".
inline std::string describe(const Outcome& outcome) {
  return (outcome.nan ? std::string("a quiet NaN") : bit_pattern(outcome.bits)) + " [" +
         exception_names(outcome.exceptions) + "]";
}

// What a call gave, in the same form: "0x7fc00000 [none]".
inline std::string describe(const Observed& observed) {
  return bit_pattern(observed.result) + " [" + exception_names(observed.exceptions) + "]";
}

}  // namespace scalbf_util

#endif  // SCALBF_OUTCOME_H
