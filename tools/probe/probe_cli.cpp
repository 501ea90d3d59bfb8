/*
 * Turns the probe's arguments into either a command to run or a refusal naming the offending
 * argument, and formats binary32 values for its output. Parsing is one pass from left to right
 * that stops at the first error or help request, so a bad argument before --help is still refused.
 * The number of operands then picks the action: none gives the table, two a probe. Returned
 * directions and argument texts are views, so the argument strings must outlive the result.
 */
#include "probe_cli.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <system_error>

#include "binary32_text.h"

namespace scalbf_probe {

namespace {

using scalbf_util::kRoundingDirections;
using scalbf_util::RoundingDirection;

// The "=" is part of the prefix, so a bare --rounding is refused as an unknown option.
constexpr std::string_view kRoundingOption = "--rounding=";

std::optional<Directions> find_directions(std::string_view name) {
  if (name == "all") return Directions(kRoundingDirections);
  const auto found = std::ranges::find(kRoundingDirections, name, &RoundingDirection::name);
  if (found == kRoundingDirections.end()) return std::nullopt;
  return Directions(found, 1);
}

}  // namespace

std::variant<Command, CommandError> parse_command_line(std::span<char* const> args) {
  std::optional<Directions> directions;
  std::array<float, 2> operands;
  std::size_t operand_count = 0;
  std::string_view x_text;
  bool options_ended = false;
  for (const std::string_view arg : args) {
    // A single dash other than -h starts an operand, which lets -2 through without "--".
    if (!options_ended && (arg.starts_with("--") || arg == "-h")) {
      if (arg == "--") {
        options_ended = true;
      } else if (arg == "--help" || arg == "-h") {
        return Command{.action = Action::help};
      } else if (arg.starts_with(kRoundingOption)) {
        const std::string_view name = arg.substr(kRoundingOption.size());
        // A repeated option replaces the earlier choice.
        directions = find_directions(name);
        if (!directions) return CommandError{Refusal::unknown_rounding, name};
      } else {
        return CommandError{Refusal::unknown_option, arg};
      }
      continue;
    }
    // Checked before parsing, so a third operand is never written past the array.
    if (operand_count == operands.size()) return CommandError{Refusal::extra_operand, arg};
    const std::errc error = scalbf_util::parse_binary32(arg, operands[operand_count]);
    if (error == std::errc::result_out_of_range)
      return CommandError{Refusal::out_of_range_operand, arg};
    if (error != std::errc{}) return CommandError{Refusal::invalid_operand, arg};
    if (operand_count == 0) x_text = arg;
    ++operand_count;
  }
  if (operand_count == 0)
    return Command{.action = Action::demo,
                   .directions = directions.value_or(Directions(kRoundingDirections)),
                   .directions_given = directions.has_value()};
  if (operand_count == 1) return CommandError{Refusal::missing_operand, x_text};
  // The dereference relies on the table having a direction named "nearest".
  return Command{.action = Action::probe,
                 .directions = directions.value_or(*find_directions("nearest")),
                 .directions_given = directions.has_value(),
                 .x = operands[0],
                 .fn = operands[1]};
}

std::string_view message(Refusal refusal) {
  switch (refusal) {
    case Refusal::invalid_operand: return "invalid operand";
    case Refusal::out_of_range_operand: return "out-of-range operand";
    case Refusal::missing_operand: return "missing operand FN after";
    case Refusal::extra_operand: return "extra operand";
    case Refusal::unknown_option: return "unknown option";
    case Refusal::unknown_rounding: return "unknown rounding direction";
  }
  // A new Refusal needs a case above, since reaching this is undefined behaviour.
  __builtin_unreachable();
}

std::string hex_float(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
  return text;
}

std::string shortest_decimal(float value) {
  char text[32];
  // to_chars writes no terminating null, so ptr marks the end.
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

}  // namespace scalbf_probe
