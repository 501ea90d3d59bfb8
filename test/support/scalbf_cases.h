// scalbf_cases.h -- the cases that decide __ieee754_scalbf's behaviour,
// with their outcome in each rounding direction: one table, which the tests
// run against the routine, from concurrent threads, and against the
// exhaustive verifier's model.
#ifndef SCALBF_TEST_SCALBF_CASES_H
#define SCALBF_TEST_SCALBF_CASES_H

#include <array>
#include <cstdint>
#include <ostream>
#include <span>

#include "binary32_values.h"
#include "outcome.h"

namespace scalbf_test {

using scalbf_util::exactly;
using scalbf_util::Outcome;
using scalbf_util::quiet_nan;

// In the order of scalbf_util::kRoundingDirections.
using ByDirection = std::array<Outcome, 4>;  // nearest, upward, downward, towardzero
// Fills the four direction slots with one outcome, which fits only a case that no rounding
// direction can alter: an exact result, or a NaN. For example, 1.5 * 2**4 is exactly 24, so
// 0x41C00000 with no flags holds in the four directions. An inexact result needs its slots written
// out, since 1 * 2**-150 gives the least subnormal upward and +0 in the other three.
constexpr ByDirection same(Outcome outcome) { return {outcome, outcome, outcome, outcome}; }

// One row of the tables below, an aggregate filled by position, so reordering the members changes
// the meaning of the rows. Operands are kept as bit patterns rather than floats, so that a
// signalling NaN can sit in the table and be copied or printed without a floating-point load or
// store that might quiet it.
struct Case {
  // PrintTo puts this text ahead of the operands. The rows give it string literals, so the pointer
  // stays valid for the whole run, however a Case is copied.
  const char* what;
  // Both are binary32 encodings, and fn is a float too, not an integer count: an exponent of -277
  // is written 0xC38A8000. The two share a type, so swapped operands would still compile and would
  // describe another case.
  std::uint32_t x, fn;
  // Slot i belongs to the direction at index i of kRoundingDirections, and a run must set that
  // mode before it compares. The comparison in matches wants exactly these flags, so a flag too
  // many fails a case just as a missing one does.
  ByDirection expected;
};

// How GoogleTest shows a case: found by argument-dependent lookup.
inline void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what << " (x=" << scalbf_util::bit_pattern(c.x)
      << ", fn=" << scalbf_util::bit_pattern(c.fn) << ")";
}

namespace cases {

using namespace values;

// The outcome for a quiet NaN operand, which takes precedence over the other rules: a quiet NaN x
// with fn = 2.5 expects this and not kDomainError, because fn is never judged for wholeness. The
// bits that quiet_nan stores are a filler which matches does not read.
inline constexpr Outcome kNaNQuiet = quiet_nan(kNone);
// Serves signalling operands as well as 0 * inf and inf / inf. The result must itself be quiet,
// since matches tests it with is_quiet_nan: handing a signalling operand back unchanged would fail
// even with the invalid flag raised. One signalling operand is enough, whichever side it is on and
// even if the other is a quiet NaN.
inline constexpr Outcome kNaNInvalid = quiet_nan(kInvalid);
// Kept apart from kNaNInvalid because the flags differ by inexact and are compared exactly. With
// fn = 2.5, rintf gives 2 or 3 depending on the direction; either differs from fn and raises
// inexact, and 0/0 then adds invalid. That is why one outcome serves the four directions.
inline constexpr Outcome kDomainError = quiet_nan(kNonWhole);

// The outcome of a NaN operand given by its bits: invalid where the target
// reads it as signalling.
constexpr ByDirection nan_operand(std::uint32_t nan) {
  // Which patterns are signalling depends on the target: 0x7FC00000 is quiet on x86 but signalling
  // on MIPS with legacy NaNs, so a fixed outcome would be wrong on one of them. The constexpr
  // tables evaluate this at compile time, so no run-time instruction can quiet the value before it
  // is classified. The argument must be a NaN, as other bits would still yield a NaN outcome.
  return same(libm::fp::is_signaling_nan(libm::fp::from_bits(nan)) ? kNaNInvalid : kNaNQuiet);
}

// For a positive result too large for binary32, such as 1 * 2**128. Nearest and upward go to
// infinity, while downward and toward zero stop at the largest finite value. That finite result
// carries the overflow flags as well, so a routine may not skip them when it returns kMax.
inline constexpr ByDirection kPositiveOverflow{
    {exactly(kPlusInf, kOverflow), exactly(kPlusInf, kOverflow), exactly(kMax, kOverflow),
     exactly(kMax, kOverflow)}};
// Not the positive table with its signs flipped: upward and downward trade places. For -1 *
// 2**128, upward moves toward zero and stops at kMinusMax, while downward reaches minus infinity.
inline constexpr ByDirection kNegativeOverflow{
    {exactly(kMinusInf, kOverflow), exactly(kMinusMax, kOverflow), exactly(kMinusInf, kOverflow),
     exactly(kMinusMax, kOverflow)}};
// Valid for a positive exact value of at most half the least subnormal. 1 * 2**-150 is exactly
// that half, and nearest resolves the tie to the even neighbour, zero; only upward leaves zero,
// giving 2**-149. A value just above the half, such as kMax * 2**-277, rounds to the least
// subnormal in nearest and so has its own slots in kRangeLimitCases.
inline constexpr ByDirection kPositiveUnderflowToZero{
    {exactly(kPlusZero, kUnderflow), exactly(kLeastSubnormal, kUnderflow),
     exactly(kPlusZero, kUnderflow), exactly(kPlusZero, kUnderflow)}};
// Here downward is the direction that leaves zero: -1 * 2**-150 becomes -2**-149, whose bits are
// 0x80000001. The other slots need the sign kept, because matches compares bits: +0 would fail
// although it equals -0 as a float. The magnitude limit of the positive table applies, so -1.25 *
// 2**-149 is spelled out separately.
inline constexpr ByDirection kNegativeUnderflowToZero{
    {exactly(kMinusZero, kUnderflow), exactly(kMinusZero, kUnderflow),
     exactly(0x8000'0001, kUnderflow), exactly(kMinusZero, kUnderflow)}};

// A quiet or signalling NaN in either operand, before any other rule.
inline constexpr std::array kNaNOperandCases{
    Case{"quiet NaN x", kQuietNaN, kFour, same(kNaNQuiet)},
    Case{"negative quiet NaN x", kMinusQuietNaN, kFour, same(kNaNQuiet)},
    Case{"quiet NaN x with infinite fn", kQuietNaN, kMinusInf, same(kNaNQuiet)},
    Case{"quiet NaN x with non whole fn", kQuietNaN, kTwoAndHalf, same(kNaNQuiet)},
    Case{"quiet NaN fn", kOne, kQuietNaN, same(kNaNQuiet)},
    Case{"quiet NaN fn with infinite x", kMinusInf, kQuietNaN, same(kNaNQuiet)},
    Case{"quiet NaN fn with zero x", kPlusZero, kQuietNaN, same(kNaNQuiet)},
    Case{"signaling NaN x", kSignalingNaN, kFour, same(kNaNInvalid)},
    Case{"negative signaling NaN x", kMinusSignalingNaN, kMinusInf, same(kNaNInvalid)},
    Case{"signaling NaN x with non whole fn", kSignalingNaN, kHalf, same(kNaNInvalid)},
    Case{"signaling NaN fn", kOne, kSignalingNaN, same(kNaNInvalid)},
    Case{"signaling NaN fn with quiet NaN x", kQuietNaN, kSignalingNaN, same(kNaNInvalid)},
    Case{"signaling NaN x with quiet NaN fn", kSignalingNaN, kQuietNaN, same(kNaNInvalid)},
    Case{"negative signaling NaN fn", kOne, kMinusSignalingNaN, same(kNaNInvalid)},
    Case{"NaN x with payload one", kNaNPayloadOne, kFour, nan_operand(kNaNPayloadOne)},
    Case{"negative NaN x with payload one and minus inf fn", kMinusNaNPayloadOne, kMinusInf,
         nan_operand(kMinusNaNPayloadOne)},
    Case{"NaN fn with payload one", kOne, kNaNPayloadOne, nan_operand(kNaNPayloadOne)},
    Case{"NaN x with all ones and non whole fn", kNaNAllOnes, kTwoAndHalf,
         nan_operand(kNaNAllOnes)},
    Case{"negative NaN fn with all ones", kMinusThree, kMinusNaNAllOnes,
         nan_operand(kMinusNaNAllOnes)},
    Case{"NaN x with the quiet bit alone and clamped fn", kNaNQuietBitAlone, k1e30,
         nan_operand(kNaNQuietBitAlone)},
    Case{"negative NaN fn with the quiet bit alone and infinite x", kPlusInf,
         kMinusNaNQuietBitAlone, nan_operand(kMinusNaNQuietBitAlone)},
};

// fn = +inf gives x * inf, fn = -inf gives x / inf; 0 * inf and inf / inf are invalid.
inline constexpr std::array kInfiniteExponentCases{
    Case{"finite times plus inf", kMinusThree, kPlusInf, same(exactly(kMinusInf))},
    Case{"subnormal times plus inf", kLeastSubnormal, kPlusInf, same(exactly(kPlusInf))},
    Case{"plus inf times plus inf", kPlusInf, kPlusInf, same(exactly(kPlusInf))},
    Case{"minus inf times plus inf", kMinusInf, kPlusInf, same(exactly(kMinusInf))},
    Case{"plus zero times plus inf", kPlusZero, kPlusInf, same(kNaNInvalid)},
    Case{"minus zero times plus inf", kMinusZero, kPlusInf, same(kNaNInvalid)},
    Case{"negative over minus inf", kMinusThree, kMinusInf, same(exactly(kMinusZero))},
    Case{"positive over minus inf", 0x4040'0000 /* 3 */, kMinusInf, same(exactly(kPlusZero))},
    Case{"largest finite over minus inf", kMax, kMinusInf, same(exactly(kPlusZero))},
    Case{"minus zero over minus inf", kMinusZero, kMinusInf, same(exactly(kMinusZero))},
    Case{"plus inf over minus inf", kPlusInf, kMinusInf, same(kNaNInvalid)},
    Case{"minus inf over minus inf", kMinusInf, kMinusInf, same(kNaNInvalid)},
};

// A finite fn that is not whole: 0/0 at run time, with the inexact of rintf, also beyond the
// clamp bounds.
inline constexpr std::array kNonWholeExponentCases{
    Case{"two and a half", 0x40A0'0000 /* 5 */, kTwoAndHalf, same(kDomainError)},
    Case{"one half", kOne, kHalf, same(kDomainError)},
    Case{"minus one half", kOne, kMinusHalf, same(kDomainError)},
    Case{"least subnormal exponent", kOne, kLeastSubnormal, same(kDomainError)},
    Case{"negative least subnormal exponent", kOne, 0x8000'0001, same(kDomainError)},
    Case{"two to the 23 minus a half", kOne, kTwo23MinusHalf, same(kDomainError)},
    Case{"65000 and a half is not clamped", kOne, k65000AndHalf, same(kDomainError)},
    Case{"minus 65000 and a half is not clamped", kOne, kMinus65000AndHalf, same(kDomainError)},
    Case{"zero x", kPlusZero, kTwoAndHalf, same(kDomainError)},
    Case{"infinite x", kPlusInf, kHalf, same(kDomainError)},
    Case{"infinite x by 300 and a half", kPlusInf, 0x4396'4000, same(kDomainError)},
    Case{"zero x by minus two to the 23 minus a half", kPlusZero, 0xCAFF'FFFF, same(kDomainError)},
};

// Whole exponents with exact results, the clamp included.
inline constexpr std::array kWholeExponentCases{
    Case{"typical call", kOneAndHalf, kFour, same(exactly(0x41C0'0000 /* 24 */))},
    Case{"minus zero exponent", 0x4040'0000 /* 3 */, kMinusZero, same(exactly(0x4040'0000))},
    Case{"minus zero x", kMinusZero, kFour, same(exactly(kMinusZero))},
    Case{"exponent minus one", kLeastNormal, kMinusOne, same(exactly(0x0040'0000))},
    Case{"two to the 127", kOne, k127, same(exactly(0x7F00'0000))},
    Case{"least subnormal to one", kLeastSubnormal, k149, same(exactly(kOne))},
    Case{"least subnormal to two to the 127", kLeastSubnormal, k276, same(exactly(0x7F00'0000))},
    Case{"exact least normal", kOne, kMinus126, same(exactly(kLeastNormal))},
    Case{"exact subnormal", kOne, kMinus127, same(exactly(0x0040'0000))},
    Case{"exact least subnormal", kOne, kMinus149, same(exactly(kLeastSubnormal))},
    // Zeros and infinities stay as they are on the clamped paths, where
    // x * fn and x / -fn would give 0 * inf and inf / inf.
    Case{"zero by 1e30 clamped", kPlusZero, k1e30, same(exactly(kPlusZero))},
    Case{"minus inf by minus 65001 clamped", kMinusInf, kMinus65001, same(exactly(kMinusInf))},
    Case{"exact subnormal doubled", 0x0000'0003, kOne, same(exactly(0x0000'0006))},
    Case{"largest subnormal doubled", kLargestSubnormal, kOne, same(exactly(0x00FF'FFFE))},
    Case{"exact largest finite", 0x3FFF'FFFF /* 2 - 2^-23 */, k127, same(exactly(kMax))},
    Case{"inf by minus 300", kPlusInf, kMinus300, same(exactly(kPlusInf))},
};

// Overflow and underflow: the results that depend on the rounding direction.
inline constexpr std::array kRangeLimitCases{
    Case{"two to the 128 overflows", kOne, k128, kPositiveOverflow},
    Case{"minus two to the 128 overflows", kMinusOne, k128, kNegativeOverflow},
    Case{"least subnormal to two to the 128", kLeastSubnormal, k277, kPositiveOverflow},
    Case{"largest subnormal by 65000", kLargestSubnormal, k65000, kPositiveOverflow},
    Case{"by 64999", kOne, k64999, kPositiveOverflow},
    Case{"by 65001 clamped", kOne, k65001, kPositiveOverflow},
    Case{"by two to the 23 clamped", kOne, kTwo23, kPositiveOverflow},
    Case{"by largest finite clamped", kOne, kMax, kPositiveOverflow},
    Case{"by minus 65000", kOne, kMinus65000, kPositiveUnderflowToZero},
    Case{"by minus 64999", kOne, kMinus64999, kPositiveUnderflowToZero},
    Case{"by minus 65001 clamped", kOne, kMinus65001, kPositiveUnderflowToZero},
    Case{"by minus largest finite clamped", kMax, kMinusMax, kPositiveUnderflowToZero},
    Case{"minus two by minus 1e30 clamped", 0xC000'0000 /* -2 */, kMinus1e30,
         kNegativeUnderflowToZero},
    Case{"half the least subnormal", kOne, kMinus150, kPositiveUnderflowToZero},
    Case{"one and a half least subnormals",
         kOneAndHalf,
         kMinus149,
         {{exactly(0x0000'0002, kUnderflow), exactly(0x0000'0002, kUnderflow),
           exactly(kLeastSubnormal, kUnderflow), exactly(kLeastSubnormal, kUnderflow)}}},
    Case{"rounds up to the least normal",
         0x3FFF'FFFF /* 2 - 2^-23 */,
         kMinus127,
         {{exactly(kLeastNormal, kUnderflow), exactly(kLeastNormal, kUnderflow),
           exactly(kLargestSubnormal, kUnderflow), exactly(kLargestSubnormal, kUnderflow)}}},
    Case{"largest finite just below the least subnormal",
         kMax,
         0xC38A'8000 /* -277 */,
         {{exactly(kLeastSubnormal, kUnderflow), exactly(kLeastSubnormal, kUnderflow),
           exactly(kPlusZero, kUnderflow), exactly(kPlusZero, kUnderflow)}}},
    Case{"minus least subnormal by 1e30 clamped", kMinusLeastSubnormal, k1e30, kNegativeOverflow},
    Case{"minus half the least subnormal, a tie to minus zero", kMinusOne, kMinus150,
         kNegativeUnderflowToZero},
    Case{"negative one and a quarter least subnormals",
         0xBFA0'0000 /* -1.25 */,
         kMinus149,
         {{exactly(kMinusLeastSubnormal, kUnderflow), exactly(kMinusLeastSubnormal, kUnderflow),
           exactly(0x8000'0002, kUnderflow), exactly(kMinusLeastSubnormal, kUnderflow)}}},
    Case{"just below two to the minus 125 halved, rounds up to the least normal",
         0x00FF'FFFF,
         kMinusOne,
         {{exactly(kLeastNormal, kUnderflow), exactly(kLeastNormal, kUnderflow),
           exactly(kLargestSubnormal, kUnderflow), exactly(kLargestSubnormal, kUnderflow)}}},
};

// Every group, for a run over the whole table.
inline constexpr std::array<std::span<const Case>, 5> kAllCases{
    {kNaNOperandCases, kInfiniteExponentCases, kNonWholeExponentCases, kWholeExponentCases,
     kRangeLimitCases}};

}  // namespace cases
}  // namespace scalbf_test

#endif  // SCALBF_TEST_SCALBF_CASES_H
