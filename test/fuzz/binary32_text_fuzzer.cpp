// Arbitrary bytes as one operand: parse_binary32 must refuse them with one
// of its two errors or read a value that the probe prints back faithfully,
// with the sign the text gave.  Numeric text must read as MPFR reads it,
// correctly rounded to nearest binary32, and be refused as out of range
// exactly when that rounds to infinity or, from nonzero text, to zero.
#include <mpfr.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "binary32_text.h"
#include "fp_bits.h"
#include "fuzz_check.h"

namespace {

using libm::fp::to_bits;
using scalbf_fuzz::fail;

struct Reference {
  float value;
  bool rounded;  // the text's value is not the binary32 value
};

// MPFR's reading of text, rounded to nearest binary32 with subnormals; its
// exponent range for binary32 is [-148, 128] (m * 2**e, 1/2 <= m < 1).
Reference read_with_mpfr(const std::string& text) {
  mpfr_set_emin(-148);
  mpfr_set_emax(128);
  mpfr_t number;
  mpfr_init2(number, 24);
  char* end;
  int ternary = mpfr_strtofr(number, text.c_str(), &end, 0, MPFR_RNDN);
  if (end != text.c_str() + text.size()) fail("MPFR does not read all of it", text);
  ternary = mpfr_subnormalize(number, ternary, MPFR_RNDN);
  const Reference reference{mpfr_get_flt(number, MPFR_RNDN), ternary != 0};
  mpfr_clear(number);
  return reference;
}

// read: the value parse_binary32 gave, or none where it refused the text as
// out of range.
void expect_mpfr_reading(std::string_view text, std::optional<float> read) {
  const std::string copy(text);
  const Reference reference = read_with_mpfr(copy);
  const std::uint32_t magnitude = to_bits(reference.value) & ~libm::fp::kSignMask;
  const bool out_of_range =
      magnitude == libm::fp::kExponentMask || (magnitude == 0 && reference.rounded);
  if (out_of_range == read.has_value())
    fail(out_of_range ? "accepted, but out of range" : "refused, but in range", copy);
  if (read && to_bits(*read) != to_bits(reference.value))
    fail("read otherwise than MPFR, want " + scalbf_util::bit_pattern(reference.value), copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  float value;
  const std::errc error = scalbf_util::parse_binary32(text, value);
  if (error != std::errc{} && error != std::errc::invalid_argument &&
      error != std::errc::result_out_of_range)
    fail("unexpected error", text);

  // Numeric text is what follows an optional sign when that begins with a
  // digit or a point; the other accepted forms are names and bit patterns.
  std::string_view digits = text;
  if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
  const bool numeric =
      !digits.empty() && ((digits[0] >= '0' && digits[0] <= '9') || digits[0] == '.');
  if (numeric && error != std::errc::invalid_argument)
    expect_mpfr_reading(text, error == std::errc{} ? std::optional(value) : std::nullopt);
  if (error != std::errc{}) return 0;

  // A sign in the text is the sign of the value; a bit pattern carries its own.
  if (!text.starts_with("bits:")) {
    const bool negative = (to_bits(value) & libm::fp::kSignMask) != 0;
    if (negative != text.starts_with('-')) fail("the sign is not the text's", text);
  }
  scalbf_fuzz::expect_round_trip(value);
  return 0;
}
