// scalbf-probe's command line, read in process: each kind of bad command
// line is refused, naming the argument at fault.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "probe_cli.h"

namespace {

using scalbf_probe::CommandError;
using scalbf_probe::Refusal;

struct BadCommandLine {
  std::vector<std::string> args;
  Refusal refusal;
  std::string named;  // the argument, or the part of one, that the refusal names
};

// An operand that does not read, as x: the exponent 4 is fine.
BadCommandLine invalid_x(std::string text) { return {{text, "4"}, Refusal::invalid_operand, text}; }
// An exponent that reads to an infinity or, from nonzero digits, to zero.
BadCommandLine out_of_range_fn(std::string text) {
  return {{"1", text}, Refusal::out_of_range_operand, text};
}

const std::vector<BadCommandLine> kBadCommandLines{
    // Text that is no operand: junk after a number, a sign or a prefix with
    // nothing after it, two signs, names with more after them, bit patterns
    // that are empty, too long, signed or not hexadecimal, a leading space.
    invalid_x("abc"),
    invalid_x("1.5x"),
    invalid_x("+-1"),
    invalid_x("1e"),
    invalid_x("0x"),
    invalid_x("0x-1p0"),
    invalid_x("0x1p+-1"),
    invalid_x("."),
    invalid_x("inf1"),
    invalid_x("nan(1)"),
    invalid_x("bits:"),
    invalid_x("bits:0x"),
    invalid_x("bits:123456789"),
    invalid_x("bits:-1"),
    invalid_x("bits:7fa0000g"),
    invalid_x("-bits:1"),
    invalid_x(" 1"),
    {{"1", "4x"}, Refusal::invalid_operand, "4x"},
    // After --, an option is an operand.
    {{"--", "--help", "2"}, Refusal::invalid_operand, "--help"},
    out_of_range_fn("1e39"),
    out_of_range_fn("-3.5e38"),
    out_of_range_fn("0x1p128"),
    out_of_range_fn("1e-46"),
    out_of_range_fn("-1e-50"),
    out_of_range_fn("0x1p-150"),
    out_of_range_fn("1e99999999999"),
    {{"1.5"}, Refusal::missing_operand, "1.5"},
    {{"--rounding=all", "-2"}, Refusal::missing_operand, "-2"},
    {{"1", "2", "3"}, Refusal::extra_operand, "3"},
    {{"--frobnicate", "1", "2"}, Refusal::unknown_option, "--frobnicate"},
    {{"1", "2", "--rounding"}, Refusal::unknown_option, "--rounding"},
    {{"--rounding=sideways", "1", "2"}, Refusal::unknown_rounding, "sideways"},
    {{"--rounding=", "1", "2"}, Refusal::unknown_rounding, ""},
};

std::string shown(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += " '" + arg + "'";
  return line;
}

// Named probe.* in CTest, with the probe's other tests.
TEST(probe, BadCommandLines) {
  for (BadCommandLine c : kBadCommandLines) {
    std::vector<char*> argv;
    argv.reserve(c.args.size());
    for (std::string& arg : c.args) argv.push_back(arg.data());
    const auto parsed = scalbf_probe::parse_command_line(argv);
    const auto* error = std::get_if<CommandError>(&parsed);
    if (error == nullptr) {
      ADD_FAILURE() << "accepted:" << shown(c.args);
      continue;
    }
    EXPECT_EQ(scalbf_probe::message(error->refusal), scalbf_probe::message(c.refusal))
        << shown(c.args);
    EXPECT_EQ(error->argument, c.named) << shown(c.args);
  }
}

}  // namespace
