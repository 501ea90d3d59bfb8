// fp_bits.h -- bit-level views of binary32 values.
//
// Classifying through the bit pattern never touches the floating-point
// unit, so it raises no flag, not even for a signalling NaN.
#ifndef SCALBF_FP_BITS_H
#define SCALBF_FP_BITS_H

#include <bit>
#include <cstdint>

namespace libm::fp {

inline constexpr std::uint32_t kSignMask = 0x8000'0000u;
inline constexpr std::uint32_t kExponentMask = 0x7F80'0000u;
// The first fraction bit tells quiet NaNs from signalling ones.
inline constexpr std::uint32_t kQuietBit = 0x0040'0000u;

// IEEE 754-2008 sets that bit in a quiet NaN.  MIPS before its NaN2008 mode,
// Debian's o32 ABI included, means the opposite: the bit marks a signalling
// NaN, and the default quiet NaN is 0x7FBFFFFF.
#if defined(__mips__) && !defined(__mips_nan2008)
inline constexpr bool kLegacyNaNs = true;
#else
inline constexpr bool kLegacyNaNs = false;
#endif

// A quiet and a signalling NaN of this target, both positive.
inline constexpr std::uint32_t kQuietNaN = kLegacyNaNs ? 0x7FBF'FFFFu : 0x7FC0'0000u;
inline constexpr std::uint32_t kSignalingNaN = kLegacyNaNs ? 0x7FE0'0000u : 0x7FA0'0000u;

constexpr std::uint32_t to_bits(float value) { return std::bit_cast<std::uint32_t>(value); }
constexpr float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

constexpr bool is_nan(float value) { return (to_bits(value) & ~kSignMask) > kExponentMask; }
constexpr bool is_signaling_nan(float value) {
  return is_nan(value) && ((to_bits(value) & kQuietBit) != 0) == kLegacyNaNs;
}
constexpr bool is_quiet_nan(float value) { return is_nan(value) && !is_signaling_nan(value); }

static_assert(is_quiet_nan(from_bits(kQuietNaN)) && is_signaling_nan(from_bits(kSignalingNaN)));

}  // namespace libm::fp

#endif  // SCALBF_FP_BITS_H
