// text.h -- bit patterns as the verifier prints and records them.
#ifndef SCALBF_EXHAUSTIVE_TEXT_H
#define SCALBF_EXHAUSTIVE_TEXT_H

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace scalbf_text {

inline std::string hex(std::uint32_t bits) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", bits);
  return text;
}

// 0xHHHHHHHH, as hex() writes it.
inline std::optional<std::uint32_t> parse_hex(std::string_view text) {
  if (text.size() != 10 || !text.starts_with("0x")) return std::nullopt;
  std::uint32_t bits;
  const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), bits, 16);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return bits;
}

}  // namespace scalbf_text

#endif  // SCALBF_EXHAUSTIVE_TEXT_H
