// binary32_text.h -- a binary32 as text, both ways: reading an operand of
// the tools' command lines (decimal, hexadecimal float, inf, nan, snan, each
// with an optional sign, or a raw bit pattern, bits:HHHHHHHH), and writing a
// bit pattern as 0xhhhhhhhh for the tools' output and the tests' messages.
#ifndef SCALBF_BINARY32_TEXT_H
#define SCALBF_BINARY32_TEXT_H

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "fp_bits.h"

namespace scalbf_util {

namespace binary32_text_detail {

using libm::fp::from_bits;

// Special operands by name, the target's own NaNs; the sign is read
// separately.
struct NamedValue {
  std::string_view name;
  std::uint32_t bits;
};
inline constexpr std::array<NamedValue, 3> kNamedValues{{
    {"inf", 0x7F80'0000},
    {"nan", libm::fp::kQuietNaN},
    {"snan", libm::fp::kSignalingNaN},
}};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline std::string_view without_hex_prefix(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  return text;
}

// bits:HHHHHHHH, with or without 0x.
inline std::errc parse_bit_pattern(std::string_view digits, float& value) {
  digits = without_hex_prefix(digits);
  if (digits.empty() || digits.size() > 8) return std::errc::invalid_argument;
  std::uint32_t bits;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, bits, 16);
  if (error != std::errc{} || stop != end) return std::errc::invalid_argument;
  value = from_bits(bits);
  return {};
}

// Unsigned decimal, or hexadecimal after 0x.  For text that rounds to
// infinity, and for nonzero text that rounds to zero, libstdc++'s from_chars
// reports result_out_of_range (a subnormal result is in range).
inline std::errc parse_unsigned_number(std::string_view text, float& value) {
  const std::string_view digits = without_hex_prefix(text);
  const bool hex = digits.size() != text.size();
  // from_chars would also take a sign of its own, "inf", "nan" and "nan(...)".
  const bool starts_a_number =
      !digits.empty() &&
      (digits[0] == '.' || (hex ? is_hex_digit(digits[0]) : is_digit(digits[0])));
  if (!starts_a_number) return std::errc::invalid_argument;
  // libstdc++'s from_chars reads the exponent of 0x1p+-1 as -1; the exponent
  // is an optional sign and then digits.
  if (const std::size_t p = digits.find_first_of("pP"); hex && p != std::string_view::npos) {
    std::string_view exponent = digits.substr(p + 1);
    if (exponent.starts_with('+') || exponent.starts_with('-')) exponent.remove_prefix(1);
    if (exponent.empty() || !is_digit(exponent[0])) return std::errc::invalid_argument;
  }
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(
      digits.data(), end, value, hex ? std::chars_format::hex : std::chars_format::general);
  // Text that goes on after a number is not one, even if the number is out
  // of range.
  return stop == end ? error : std::errc::invalid_argument;
}

}  // namespace binary32_text_detail

// Reads one operand: {} on success; result_out_of_range for a number that
// rounds to infinity or, nonzero, to zero; invalid_argument otherwise.
// Values are assembled bit by bit, the sign included, and never pass through
// arithmetic or a wider type: a signalling NaN reaches the routine still
// signalling.
[[nodiscard]] inline std::errc parse_binary32(std::string_view text, float& value) {
  using namespace binary32_text_detail;
  using libm::fp::kSignMask;
  using libm::fp::to_bits;
  if (text.starts_with("bits:")) return parse_bit_pattern(text.substr(5), value);
  std::uint32_t sign = 0;
  if (text.starts_with('-') || text.starts_with('+')) {
    if (text[0] == '-') sign = kSignMask;
    text.remove_prefix(1);
  }
  float magnitude;
  const auto named = std::ranges::find(kNamedValues, text, &NamedValue::name);
  if (named != kNamedValues.end()) {
    magnitude = from_bits(named->bits);
  } else if (const std::errc error = parse_unsigned_number(text, magnitude); error != std::errc{}) {
    return error;
  }
  value = from_bits(to_bits(magnitude) | sign);
  return {};
}

// 0x7fc00000: eight lower-case hex digits, as bits:0x7fc00000 reads back.
inline std::string bit_pattern(std::uint32_t bits) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, bits);
  return text;
}
inline std::string bit_pattern(float value) { return bit_pattern(libm::fp::to_bits(value)); }

}  // namespace scalbf_util

#endif  // SCALBF_BINARY32_TEXT_H
