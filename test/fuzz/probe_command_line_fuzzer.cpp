// An input as the probe's command line, one argument a line: it is run or
// refused with a message that names one of the arguments, and the operands
// of a run read back through the probe's output forms.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "probe_cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using scalbf_fuzz::fail;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const scalbf_fuzz::Arguments arguments(input);
  const auto parsed = scalbf_probe::parse_command_line(arguments.argv());
  if (const auto* error = std::get_if<scalbf_probe::CommandError>(&parsed)) {
    if (scalbf_probe::message(error->refusal).empty() || !arguments.contains(error->argument))
      fail("a refusal that does not name an argument", input);
    return 0;
  }
  const auto& command = std::get<scalbf_probe::Command>(parsed);
  if (command.action == scalbf_probe::Action::help) return 0;
  if (command.directions.empty()) fail("no rounding direction", input);
  if (command.action == scalbf_probe::Action::probe) {
    scalbf_fuzz::expect_round_trip(command.x);
    scalbf_fuzz::expect_round_trip(command.fn);
  }
  return 0;
}
