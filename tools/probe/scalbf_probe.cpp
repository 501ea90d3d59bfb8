// scalbf-probe -- shows what __ieee754_scalbf(x, fn) returns and which
// exception flags it raises, in one or all rounding directions; with no
// operands, a table of notable cases.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "binary32_text.h"
#include "fenv_util.h"
#include "outcome.h"
#include "probe_cli.h"
#include "scalbf.h"

namespace {

using scalbf_probe::Directions;
using scalbf_probe::hex_float;
using scalbf_probe::shortest_decimal;
using scalbf_util::bit_pattern;
using scalbf_util::kRoundingDirections;
using scalbf_util::Observed;
using scalbf_util::RoundingDirection;

constexpr int kUsageError = 2;

constexpr std::string_view kUsage = R"(Usage: scalbf-probe [--rounding=DIRECTION] [--] X FN
       scalbf-probe [--rounding=DIRECTION]
Calls __ieee754_scalbf(X, FN), that is X * 2**FN, and prints for each rounding
direction the result in hexadecimal (%a), as the shortest decimal that reads
back to it, its bit pattern and the exception flags the call raised.  With no
operands it prints a table of notable cases: one line for a case whose outcome
is the same in all four directions ("all"), one line per direction otherwise.

Options:
  --rounding=DIRECTION  nearest, upward, downward, towardzero or all; the
                        default is nearest for X FN; for the table, the
                        direction alone, or "all" for every direction of
                        every case
  -h, --help            print this help and exit
  --                    end of options; operands such as -2 or -inf need no --

Operands, binary32 values (all but bit patterns may carry a + or - sign):
  decimal       24, -0.1, 1e-45  (inexact text rounds to nearest)
  hexadecimal   0x1.8p+4, -0x1p-149
  special       inf, +inf, -inf, nan, -nan (quiet), snan, -snan (signalling)
  bit pattern   bits:7fa00000 or bits:0x7fa00000, one to eight hex digits
Text that would overflow to infinity, or is nonzero but would underflow to
zero, is out of range.  Exit status: 0, or 2 for a bad command line.
)";

Observed call_scalbf(float x, float fn, int rounding_mode) {
  const scalbf_util::ScopedRounding rounding(rounding_mode);
  Observed observed{};
  observed.exceptions =
      scalbf_util::exceptions_raised_by([&] { observed.result = __ieee754_scalbf(x, fn); });
  return observed;
}

// Appends text and pads it to a column of the given width, leaving at least
// one space.
void add_column(std::string& line, std::string_view text, std::size_t width) {
  line += text;
  line.append(text.size() < width ? width - text.size() : 1, ' ');
}

constexpr std::size_t kOperandWidth = 9;

// The columns from the rounding direction on, after those already in line.
struct Columns {
  std::string_view rounding, result, decimal, bits, flags;
};
void print_row(std::string line, const Columns& columns) {
  add_column(line, columns.rounding, 12);
  add_column(line, columns.result, 18);
  add_column(line, columns.decimal, 16);
  add_column(line, columns.bits, 12);
  line += columns.flags;
  std::puts(line.c_str());
}
constexpr Columns kHeader{"rounding", "result", "decimal", "bits", "flags"};

void print_outcome(std::string line, const RoundingDirection& direction, const Observed& outcome) {
  print_row(std::move(line),
            {direction.name, hex_float(outcome.result), shortest_decimal(outcome.result),
             bit_pattern(outcome.result), scalbf_util::exception_names(outcome.exceptions)});
}

void probe(float x, float fn, Directions directions) {
  print_row("", kHeader);
  for (const RoundingDirection& direction : directions)
    print_outcome("", direction, call_scalbf(x, fn, direction.mode));
}

struct DemoCase {
  std::string_view x, fn;
};
constexpr DemoCase kDemoCases[] = {
    {"1.5", "4"},      // the typical call
    {"nan", "4"},      // a quiet NaN raises nothing
    {"snan", "4"},     // a signalling NaN comes back quiet, with invalid
    {"-3", "inf"},     // x * +inf
    {"0", "inf"},      // 0 * inf
    {"-3", "-inf"},    // x / +inf
    {"inf", "-inf"},   // inf / inf
    {"1", "2.5"},      // an exponent that is not whole
    {"1", "65000.5"},  // the same, beyond the clamp
    {"1", "1e30"},     // clamped to 65000
    {"1", "-1e30"},    // clamped to -65000
    {"1", "128"},      // overflow
    {"1.5", "-149"},   // a subnormal result, rounded
    {"1", "-149"},     // a subnormal result, exact
};

// An operand of the table, read as the command line's are.  The table's text
// is fixed, so a refusal is a defect of this program.
float table_operand(std::string_view text) {
  float value;
  if (scalbf_util::parse_binary32(text, value) != std::errc{}) {
    std::fprintf(stderr, "scalbf-probe: the table's operand '%.*s' does not read\n",
                 static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return value;
}

// With no direction chosen, a case whose outcome is the same in all four
// directions takes one line, its rounding column "all"; the others take one
// line per direction.  A chosen direction, or "all", is shown for every case.
void print_demo(std::optional<Directions> chosen) {
  const Directions directions = chosen.value_or(Directions(kRoundingDirections));
  std::puts("__ieee754_scalbf(x, fn) = x * 2**fn, notable cases (scalbf-probe --help for more)");
  std::string header;
  add_column(header, "x", kOperandWidth);
  add_column(header, "fn", kOperandWidth);
  print_row(header, kHeader);
  for (const DemoCase& c : kDemoCases) {
    const float x = table_operand(c.x), fn = table_operand(c.fn);
    std::string operands;
    add_column(operands, c.x, kOperandWidth);
    add_column(operands, c.fn, kOperandWidth);
    std::array<Observed, kRoundingDirections.size()> outcomes;
    for (std::size_t i = 0; i < directions.size(); ++i)
      outcomes[i] = call_scalbf(x, fn, directions[i].mode);
    const auto rest = std::span(outcomes).subspan(1, directions.size() - 1);
    if (!chosen &&
        std::ranges::all_of(rest, [&](const Observed& o) { return o == outcomes[0]; })) {
      print_outcome(operands, {directions[0].mode, "all"}, outcomes[0]);
      continue;
    }
    for (std::size_t i = 0; i < directions.size(); ++i) {
      print_outcome(operands, directions[i], outcomes[i]);
      operands.assign(2 * kOperandWidth, ' ');  // the operands only on a case's first line
    }
  }
}

int usage_error(const scalbf_probe::CommandError& error) {
  const std::string_view message = scalbf_probe::message(error.refusal);
  std::fprintf(stderr, "scalbf-probe: %.*s '%.*s'\n", static_cast<int>(message.size()),
               message.data(), static_cast<int>(error.argument.size()), error.argument.data());
  return kUsageError;
}

}  // namespace

// Only an allocation can throw here, and ending the program then is right.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  using scalbf_probe::Action;
  const auto parsed = scalbf_probe::parse_command_line({argv + 1, argv + argc});
  if (const auto* error = std::get_if<scalbf_probe::CommandError>(&parsed))
    return usage_error(*error);
  const scalbf_probe::Command& command = std::get<scalbf_probe::Command>(parsed);
  switch (command.action) {
    case Action::help:
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      break;
    case Action::demo:
      print_demo(command.directions_given ? std::optional(command.directions) : std::nullopt);
      break;
    case Action::probe:
      probe(command.x, command.fn, command.directions);
      break;
  }
  return 0;
}
