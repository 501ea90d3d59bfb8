// Arbitrary bytes as one operand: parse_binary32 must refuse them with one
// of its two errors or read a value that the probe prints back faithfully,
// with the sign the text gave.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "binary32_text.h"
#include "fp_bits.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  float value;
  const std::errc error = scalbf_util::parse_binary32(text, value);
  if (error == std::errc::invalid_argument || error == std::errc::result_out_of_range) return 0;
  if (error != std::errc{}) scalbf_fuzz::fail("unexpected error", text);

  // A sign in the text is the sign of the value; a bit pattern carries its own.
  if (!text.starts_with("bits:")) {
    const bool negative = (libm::fp::to_bits(value) & libm::fp::kSignMask) != 0;
    if (negative != text.starts_with('-')) scalbf_fuzz::fail("the sign is not the text's", text);
  }
  scalbf_fuzz::expect_round_trip(value);
  return 0;
}
