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
// library directly, with no call log between.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "binary32_text.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "scalbf.h"

namespace {

using libm::fp::from_bits;
using libm::fp::to_bits;

constexpr std::uint64_t kBitPatterns = std::uint64_t{1} << 32;

float parse_operand(const std::string& option, const std::string& text) {
  float value;
  if (scalbf_util::parse_binary32(text, value) != std::errc{})
    throw CLI::ValidationError(option, "not a binary32 value: " + text);
  return value;
}

}  // namespace

// Past the parse, only an allocation can throw, and ending the program then
// is right.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  CLI::App app("scalbf-bare-line: the calls of one line of scalbf-exhaustive, unchecked");
  std::string x_text, fn_text, rounding;
  std::uint64_t stride = 1;
  auto* x_option = app.add_option("--x", x_text, "x of an exponent line: every fn");
  auto* fn_option = app.add_option("--fn", fn_text, "fn of a value line: every x");
  x_option->excludes(fn_option);
  app.add_option("--rounding", rounding, "nearest, upward, downward or towardzero")->required();
  app.add_option("--stride", stride, "every K-th operand: 0, K, 2K, ...")
      ->check(CLI::Range(std::uint64_t{1}, kBitPatterns));
  float fixed = 0;
  int direction = FE_TONEAREST;
  try {
    app.parse(argc, argv);
    if (x_option->count() + fn_option->count() != 1)
      throw CLI::RequiredError("one of --x and --fn");
    fixed = x_option->count() ? parse_operand("--x", x_text) : parse_operand("--fn", fn_text);
    const auto& directions = scalbf_util::kRoundingDirections;
    const auto found = std::ranges::find(directions, rounding, &scalbf_util::RoundingDirection::name);
    if (found == directions.end()) throw CLI::ValidationError("--rounding", "unknown: " + rounding);
    direction = found->mode;
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;  // --help, or a command line it refuses
  }

  const bool value_line = fn_option->count() != 0;
  const std::uint64_t calls = (kBitPatterns - 1) / stride + 1;
  std::uint32_t checksum = 0;
  {
    const scalbf_util::ScopedRounding scoped(direction);
    for (std::uint64_t i = 0; i < calls; ++i) {
      const float swept = from_bits(static_cast<std::uint32_t>(i * stride));
      checksum += to_bits(value_line ? __ieee754_scalbf(swept, fixed)
                                     : __ieee754_scalbf(fixed, swept));
    }
  }
  std::printf("%llu calls, checksum 0x%08x\n", static_cast<unsigned long long>(calls),
              static_cast<unsigned>(checksum));
}
