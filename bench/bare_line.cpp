// bare_line.cpp -- scalbf-bare-line: the calls of one line of
// scalbf-exhaustive made bare, for bench/verifier_ratio.sh to time against
// the verifier on the same line.
//
//   scalbf-bare-line (--fn=V | --x=V) --rounding=DIR [--stride=K]
//
// Reads the line as scalbf-exhaustive reads it -- every bit pattern of x for
// one fn (--fn), or of fn for one x (--x), taking every K-th: 0, K, 2K, ...
// -- calls the library's __ieee754_scalbf on each pair in that rounding
// direction and checks nothing.  Every result goes into a checksum, which
// it prints with the count of calls: "N calls, checksum 0xHHHHHHHH".  The
// program is linked as a user's program is, so the routine calls the math
// library directly, with no call log between.  It is built wherever the
// verifier is, tests included, so its four options are read by hand rather
// than through the verifier's command-line library, which would cost every
// build seconds of compiling.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

#include "binary32_text.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "scalbf.h"

namespace {

using libm::fp::from_bits;
using libm::fp::to_bits;

constexpr std::uint64_t kBitPatterns = std::uint64_t{1} << 32;

struct BareLine {
  bool value_line;  // every x for one fn; else every fn for one x
  float fixed;
  int direction;
  std::uint64_t stride;
};

std::optional<BareLine> parse(int argc, char** argv) {
  std::optional<float> x, fn;
  std::optional<int> direction;
  std::uint64_t stride = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = argument.substr(0, equals), text = argument.substr(equals + 1);
    if (name == "--x" || name == "--fn") {
      float value;
      if ((x || fn) || scalbf_util::parse_binary32(text, value) != std::errc{}) return std::nullopt;
      (name == "--x" ? x : fn) = value;
    } else if (name == "--rounding") {
      const auto& directions = scalbf_util::kRoundingDirections;
      const auto found = std::ranges::find(directions, text, &scalbf_util::RoundingDirection::name);
      if (direction || found == directions.end()) return std::nullopt;
      direction = found->mode;
    } else if (name == "--stride") {
      const char* const end = text.data() + text.size();
      const auto [stop, error] = std::from_chars(text.data(), end, stride);
      if (error != std::errc{} || stop != end || stride == 0 || stride > kBitPatterns)
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!(x || fn) || !direction) return std::nullopt;
  return BareLine{fn.has_value(), fn ? *fn : *x, *direction, stride};
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<BareLine> line = parse(argc, argv);
  if (!line) {
    std::fputs("usage: scalbf-bare-line (--fn=V | --x=V) --rounding=DIR [--stride=K]\n", stderr);
    return 2;
  }
  const std::uint64_t calls = (kBitPatterns - 1) / line->stride + 1;
  std::uint32_t checksum = 0;
  {
    const scalbf_util::ScopedRounding rounding(line->direction);
    for (std::uint64_t i = 0; i < calls; ++i) {
      const float swept = from_bits(static_cast<std::uint32_t>(i * line->stride));
      checksum += to_bits(line->value_line ? __ieee754_scalbf(swept, line->fixed)
                                           : __ieee754_scalbf(line->fixed, swept));
    }
  }
  std::printf("%llu calls, checksum 0x%08x\n", static_cast<unsigned long long>(calls),
              static_cast<unsigned>(checksum));
}
