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
inline constexpr std::uint32_t kQuietBit = 0x0040'0000u;

constexpr std::uint32_t to_bits(float value) { return std::bit_cast<std::uint32_t>(value); }
constexpr float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

constexpr bool is_nan(float value) { return (to_bits(value) & ~kSignMask) > kExponentMask; }
constexpr bool is_signaling_nan(float value) {
  return is_nan(value) && (to_bits(value) & kQuietBit) == 0;
}
constexpr bool is_quiet_nan(float value) { return is_nan(value) && !is_signaling_nan(value); }

}  // namespace libm::fp

#endif  // SCALBF_FP_BITS_H
