// binary32_values.h -- named operands, results and flag sets for the tests'
// tables of cases, all by bit pattern.
#ifndef SCALBF_TEST_BINARY32_VALUES_H
#define SCALBF_TEST_BINARY32_VALUES_H

#include <cctype>
#include <cfenv>
#include <cstdint>
#include <string>

#include "fp_bits.h"

namespace scalbf_test::values {

// The flags a case raises.
inline constexpr int kNone = 0;
inline constexpr int kInvalid = FE_INVALID;
inline constexpr int kOverflow = FE_OVERFLOW | FE_INEXACT;
inline constexpr int kUnderflow = FE_UNDERFLOW | FE_INEXACT;
inline constexpr int kNonWhole = FE_INVALID | FE_INEXACT;  // rintf's inexact, then 0/0

// Values of x and results.
inline constexpr std::uint32_t kPlusZero = 0x0000'0000, kMinusZero = 0x8000'0000;
inline constexpr std::uint32_t kOne = 0x3F80'0000, kMinusOne = 0xBF80'0000;
inline constexpr std::uint32_t kOneAndHalf = 0x3FC0'0000, kMinusThree = 0xC040'0000;
inline constexpr std::uint32_t kPlusInf = 0x7F80'0000, kMinusInf = 0xFF80'0000;
inline constexpr std::uint32_t kMax = 0x7F7F'FFFF, kMinusMax = 0xFF7F'FFFF;
inline constexpr std::uint32_t kLeastSubnormal = 0x0000'0001, kMinusLeastSubnormal = 0x8000'0001;
inline constexpr std::uint32_t kLeastNormal = 0x0080'0000, kLargestSubnormal = 0x007F'FFFF;
// The target's NaNs (fp_bits.h knows which bit means quiet), and negative
// ones with other payloads: 0xFFC00001 and 0xFF800001 where a set quiet bit
// means quiet.
inline constexpr std::uint32_t kQuietNaN = libm::fp::kQuietNaN;
inline constexpr std::uint32_t kSignalingNaN = libm::fp::kSignalingNaN;
inline constexpr std::uint32_t kMinusQuietNaN = libm::fp::kSignMask | (kQuietNaN ^ 0x0000'0001);
inline constexpr std::uint32_t kMinusSignalingNaN =
    libm::fp::kSignMask | (kSignalingNaN ^ 0x0020'0001);
static_assert(libm::fp::is_quiet_nan(libm::fp::from_bits(kMinusQuietNaN)) &&
              libm::fp::is_signaling_nan(libm::fp::from_bits(kMinusSignalingNaN)));
// NaNs by their bits alone, quiet or signalling as the target reads the
// quiet bit (is_signaling_nan tells): payload 1 with the quiet bit clear
// (signalling where a set bit means quiet, quiet on legacy MIPS), all ones
// (the reverse), and the quiet bit alone.
inline constexpr std::uint32_t kNaNPayloadOne = libm::fp::kExponentMask | 0x0000'0001;
inline constexpr std::uint32_t kNaNAllOnes = ~libm::fp::kSignMask;
inline constexpr std::uint32_t kNaNQuietBitAlone = libm::fp::kExponentMask | libm::fp::kQuietBit;
inline constexpr std::uint32_t kMinusNaNPayloadOne = libm::fp::kSignMask | kNaNPayloadOne;
inline constexpr std::uint32_t kMinusNaNAllOnes = libm::fp::kSignMask | kNaNAllOnes;
inline constexpr std::uint32_t kMinusNaNQuietBitAlone = libm::fp::kSignMask | kNaNQuietBitAlone;

// Values of fn.
inline constexpr std::uint32_t kFour = 0x4080'0000, kTwoAndHalf = 0x4020'0000;
inline constexpr std::uint32_t kHalf = 0x3F00'0000, kMinusHalf = 0xBF00'0000;
inline constexpr std::uint32_t kTwo23MinusHalf = 0x4AFF'FFFF;  // the largest non-whole binary32
inline constexpr std::uint32_t kTwo23 = 0x4B00'0000;
inline constexpr std::uint32_t k65000 = 0x477D'E800, kMinus65000 = 0xC77D'E800;
inline constexpr std::uint32_t k65001 = 0x477D'E900, kMinus65001 = 0xC77D'E900;
inline constexpr std::uint32_t k64999 = 0x477D'E700, kMinus64999 = 0xC77D'E700;
inline constexpr std::uint32_t k65000AndHalf = 0x477D'E880, kMinus65000AndHalf = 0xC77D'E880;
inline constexpr std::uint32_t k1e30 = 0x7149'F2CA, kMinus1e30 = 0xF149'F2CA;
inline constexpr std::uint32_t k127 = 0x42FE'0000, k128 = 0x4300'0000, k149 = 0x4315'0000;
inline constexpr std::uint32_t k276 = 0x438A'0000, k277 = 0x438A'8000;
inline constexpr std::uint32_t kMinus126 = 0xC2FC'0000;
inline constexpr std::uint32_t kMinus127 = 0xC2FE'0000, kMinus149 = 0xC315'0000;
inline constexpr std::uint32_t kMinus150 = 0xC316'0000, kMinus300 = 0xC396'0000;

// Names a parameterized test after its case's description: a GoogleTest
// name generator for any parameter with a `what` text.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p)
      name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
  }
};

}  // namespace scalbf_test::values

#endif  // SCALBF_TEST_BINARY32_VALUES_H
