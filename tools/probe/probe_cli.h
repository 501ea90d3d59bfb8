// probe_cli.h -- the command line of scalbf-probe and the text forms it
// prints a binary32 in, shared by the probe and the tests that feed it
// arbitrary command lines.
#ifndef SCALBF_PROBE_CLI_H
#define SCALBF_PROBE_CLI_H

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "fenv_util.h"

namespace scalbf_probe {

using Directions = std::span<const scalbf_util::RoundingDirection>;

enum class Action { help, demo, probe };

// What a valid command line asks for; x and fn are set for Action::probe.
struct Command {
  Action action = Action::demo;
  Directions directions{};  // as given, or the default of the action
  bool directions_given = false;  // whether --rounding chose them
  float x = 0, fn = 0;
};

enum class Refusal {
  invalid_operand,
  out_of_range_operand,
  missing_operand,  // the argument named is X
  extra_operand,
  unknown_option,
  unknown_rounding,  // the argument named is the direction's name
};

// Why a command line is refused: "MESSAGE 'ARGUMENT'" is the line to show.
struct CommandError {
  Refusal refusal;
  std::string_view argument;  // one of the arguments, or a part of one
};

// The message for a refusal: "invalid operand", ...
std::string_view message(Refusal refusal);

// Reads the arguments that follow the program name.
std::variant<Command, CommandError> parse_command_line(std::span<char* const> args);

// The forms of the output beside the bit pattern (binary32_text.h): C's %a,
// and the shortest decimal that reads back to the same value.
std::string hex_float(float value);
std::string shortest_decimal(float value);

}  // namespace scalbf_probe

#endif  // SCALBF_PROBE_CLI_H
