// fuzz_check.h -- what the fuzz targets share: the command line an input
// stands for, and the checks that end a run with the failing input saved.
#ifndef SCALBF_FUZZ_CHECK_H
#define SCALBF_FUZZ_CHECK_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "binary32_text.h"
#include "fp_bits.h"
#include "probe_cli.h"

namespace scalbf_fuzz {

// A failed property: libFuzzer reports the abort and keeps the input.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "property failed: %.*s: '%.*s'\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The arguments an input stands for, one a line.  Each is its own
// allocation of exactly its length and terminating NUL, as in argv, so that
// AddressSanitizer sees a read past either end.  A NUL byte ends an argument
// early, as it would in argv.
class Arguments {
 public:
  explicit Arguments(std::string_view input) {
    for (;;) {
      const std::size_t newline = input.find('\n');
      const std::string_view line = input.substr(0, newline);
      auto& text = storage_.emplace_back(std::make_unique<char[]>(line.size() + 1));
      std::memcpy(text.get(), line.data(), line.size());
      text[line.size()] = '\0';
      pointers_.push_back(text.get());
      if (newline == std::string_view::npos) break;
      input.remove_prefix(newline + 1);
    }
  }
  std::span<char* const> argv() const { return pointers_; }

  // Whether text is a part of one of the arguments.
  bool contains(std::string_view text) const {
    for (const char* arg : pointers_) {
      const std::string_view whole = arg;
      if (text.data() >= whole.data() && text.data() + text.size() <= whole.data() + whole.size())
        return true;
    }
    return false;
  }

 private:
  std::vector<std::unique_ptr<char[]>> storage_;
  std::vector<char*> pointers_;
};

inline void expect_reads_as(const std::string& text, std::uint32_t bits) {
  float value;
  if (scalbf_util::parse_binary32(text, value) != std::errc{})
    fail("the probe's output does not read back", text);
  if (libm::fp::to_bits(value) != bits)
    fail("the probe's output reads back to other bits, want " + scalbf_util::bit_pattern(bits),
         text);
}

// An operand that was read must read back to the same bits from each form
// the probe prints it in: %a and the shortest decimal for a number or an
// infinity (the sign of -0 included; %a prints a subnormal as the normal
// binary64 it widens to), the bit pattern for a NaN, whose payload and
// signalling bit neither of the others keeps.
inline void expect_round_trip(float value) {
  const std::uint32_t bits = libm::fp::to_bits(value);
  if (libm::fp::is_nan(value)) {
    expect_reads_as("bits:" + scalbf_util::bit_pattern(value), bits);
    return;
  }
  expect_reads_as(scalbf_probe::hex_float(value), bits);
  expect_reads_as(scalbf_probe::shortest_decimal(value), bits);
}

}  // namespace scalbf_fuzz

#endif  // SCALBF_FUZZ_CHECK_H
