// An input as scalbf-exhaustive's options, one argument a line:
// parse_options must refuse bad ones with UsageError alone (any other
// exception ends the run as a crash) and give the verifier only options it
// can run.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.h"
#include "options.h"

namespace {

// Ranges A..B expand to every integer between; the tool allows up to 2**25
// values a range, so a few kilobytes of input could ask for gigabytes.
// Inputs whose ranges, all counted, exceed this are skipped; bounds near
// +-2**24 still get tried, in ranges of a few values.
constexpr std::int64_t kMostExpandedValues = 1 << 16;

std::int64_t expanded_values(std::span<char* const> args) {
  std::int64_t total = 0;
  for (std::string_view arg : args) {
    arg.remove_prefix(arg.find('=') == std::string_view::npos ? 0 : arg.find('=') + 1);
    for (std::size_t start = 0; start <= arg.size();) {
      const std::size_t comma = std::min(arg.find(',', start), arg.size());
      const std::string_view item = arg.substr(start, comma - start);
      start = comma + 1;
      const std::size_t dots = item.find("..");
      if (dots == std::string_view::npos) continue;
      int low = 0, high = 0;  // the tool reads int bounds, and refuses any other
      const std::string_view low_text = item.substr(0, dots), high_text = item.substr(dots + 2);
      if (std::from_chars(low_text.data(), low_text.data() + low_text.size(), low).ec !=
              std::errc{} ||
          std::from_chars(high_text.data(), high_text.data() + high_text.size(), high).ec !=
              std::errc{})
        continue;
      if (high >= low)
        total += std::min(std::int64_t{high} - low, kMostExpandedValues) + 1;
    }
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using scalbf_fuzz::fail;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const scalbf_fuzz::Arguments arguments(input);
  if (expanded_values(arguments.argv()) > kMostExpandedValues) return 0;
  scalbf_exhaustive::Options options;
  try {
    options = scalbf_exhaustive::parse_options(arguments.argv());
  } catch (const scalbf_exhaustive::UsageError& error) {
    if (std::string_view(error.what()).empty()) fail("a refusal without a message", input);
    return 0;
  }
  if (options.help) return 0;
  const scalbf_exhaustive::PlanLists& lists = options.lists;
  if (options.shards == 0 || options.shard >= options.shards ||
      options.shards > scalbf_exhaustive::kMaxShards)
    fail("a shard outside its count", input);
  if (lists.stride == 0 || options.threads == 0u) fail("a zero stride or thread count", input);
  if (lists.directions.empty()) fail("no rounding direction", input);
  if (!(options.timeout >= 0.1)) fail("a call limit below a tenth of a second, or no number", input);
  if (lists.exponent_xs.empty() && lists.value_fns.empty() && lists.call_xs.empty() &&
      lists.cross_xs.empty())
    fail("no sweep", input);
  if (lists.cross_xs.empty() != lists.cross_fns.empty()) fail("a cross sweep without fn", input);
  return 0;
}
