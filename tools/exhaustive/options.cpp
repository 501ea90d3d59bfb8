#include "options.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "binary32_text.h"
#include "fp_bits.h"

namespace scalbf_exhaustive {

const std::string_view kUsage = R"(Usage: scalbf-exhaustive [OPTION]...
       scalbf-exhaustive merge RECORD...
Checks __ieee754_scalbf(x, fn) call by call against an exact model: the result
bits (a NaN must be a quiet NaN) and all five exception flags, cleared before
and read after each call, and the calls the routine makes into the math
library.
  exponent sweep  every bit pattern of fn, for each x of a list
  value sweep     every bit pattern of x, for each fn of a list
  call sweep      every bit pattern of fn, for each x of a list: rintf(fn)
                  once for a finite fn, then scalbnf(x, n) once for a whole
                  fn (n is fn truncated, or +-65000 past +-65000), and
                  neither for a NaN operand or an infinite fn
With no options all three sweeps run in full, in all four rounding directions.

Options:
  --sweep=WHICH     exponent, value, call or all (all three); the default is
                    all, or the sweeps whose lists --x and --fn give (--x
                    alone selects the exponent sweep)
  --x=LIST          the x values of the exponent and call sweeps; the default
                    for the exponent sweep is +-0, the least and largest
                    subnormals, the least normal, +-1, 1.5, -pi, 0.1,
                    2**24-1, +-largest finite, +-inf, nan and snan; for the
                    call sweep 1.5, -least subnormal, inf, nan and -snan
  --fn=LIST         the fn values of the value sweep; items may be ranges A..B
                    of integers; the default is -300..300, +-301, +-65000,
                    +-65001, +-2**23, +-1e30, +-largest finite, -0, +-inf,
                    +-nan, +-snan, the least subnormal, 0.5, -2.5,
                    2**23-0.5 and +-65000.5
  --rounding=LIST   nearest, upward, downward, towardzero, or all (the default)
  --stride=K        check every K-th bit pattern of the swept operand only: 0,
                    K, 2K, ... (an odd K reaches all values of the low bits)
  --threads=N       worker threads; the default is one per CPU that the
                    process may run on (its affinity mask)
  --shard=I/N       run only the I-th (0 <= I < N) of N equal parts of the
                    selected calls: N runs with I = 0..N-1 make up one full run
  --record=FILE     when the run ends, write a record of it to FILE (JSON):
                    the plan, the shard, the library file under test and its
                    SHA-256, the host, the counts and the first mismatches
  -h, --help        print this help and exit

merge RECORD...     checks that the records make one complete run: one plan,
                    one library file, every shard 0..N-1 exactly once, their
                    calls contiguous and covering the plan; prints the totals
                    and ends with "N passed, N failed".  Exit status 0 if all
                    passed, 1 on any mismatch or a set of records that is
                    not one complete run, 2 for an unreadable or malformed
                    record.

LIST is comma-separated.  Values are binary32: decimal (1e30), hexadecimal
(0x1.8p+4), inf, nan, snan (each with an optional sign), or a bit pattern
(bits:7fa00000).  Progress goes to standard error: a line that updates itself
on a terminal, a line every 15 seconds elsewhere.  Each mismatch is printed
(the first 20); the last line is "N passed, N failed", counting calls.
Exit status: 0 if every call matched, 1 on any mismatch, 2 for a bad command
line or a record that could not be written.
)";

namespace {

using libm::fp::from_bits;
using libm::fp::kQuietNaN;
using libm::fp::kSignalingNaN;
using libm::fp::kSignMask;
using scalbf_util::kRoundingDirections;
using scalbf_util::RoundingDirection;

constexpr std::array<std::uint32_t, 19> kDefaultXs{
    0x0000'0000, 0x8000'0000,  // +-0
    0x0000'0001, 0x8000'0001,  // +-least subnormal
    0x007F'FFFF, 0x807F'FFFF,  // +-largest subnormal
    0x0080'0000,               // least normal
    0x3F80'0000, 0xBF80'0000,  // +-1
    0x3FC0'0000, 0xC049'0FDB,  // 1.5, -pi
    0x3DCC'CCCD, 0x4B7F'FFFF,  // 0.1, 2**24 - 1
    0x7F7F'FFFF, 0xFF7F'FFFF,  // +-largest finite
    0x7F80'0000, 0xFF80'0000,  // +-inf
    kQuietNaN, kSignalingNaN,  // quiet and signalling NaN of this target
};

// The call sweep's x: the calls depend on x only through the NaN test, and
// x is handed on to scalbnf unchanged, so an ordinary value, a subnormal, an
// infinity and NaNs of both kinds cover it.
constexpr std::array<std::uint32_t, 5> kDefaultCallXs{
    0x3FC0'0000,                            // 1.5
    0x8000'0001,                            // -least subnormal
    0x7F80'0000,                            // inf
    kQuietNaN, kSignalingNaN | kSignMask,  // nan, -snan
};

std::vector<float> default_fns() {
  std::vector<float> fns;
  for (int n = -300; n <= 300; ++n) fns.push_back(static_cast<float>(n));
  // Beyond the saturation at +-300, at the clamp and past it, the least
  // binary32 values that are all whole, and far beyond.
  for (std::uint32_t bits :
       {0x4396'8000u /* 301 */, 0x477D'E800u /* 65000 */, 0x477D'E900u /* 65001 */,
        0x4B00'0000u /* 2**23 */, 0x7149'F2CAu /* 1e30 */, 0x7F7F'FFFFu /* largest finite */}) {
    fns.push_back(from_bits(bits));
    fns.push_back(from_bits(bits | kSignMask));
  }
  // Every other kind of fn that the routine tells apart: a zero of either
  // sign (+0 is among the integers), the infinities, NaNs of both kinds and
  // signs, and values that are not whole -- below 1, just above 2, just
  // below 2**23 and next to the clamp.
  for (std::uint32_t bits :
       {0x8000'0000u /* -0 */, 0x7F80'0000u /* inf */, 0xFF80'0000u /* -inf */, kQuietNaN,
        kQuietNaN | kSignMask, kSignalingNaN, kSignalingNaN | kSignMask,
        0x0000'0001u /* least subnormal */, 0x3F00'0000u /* 0.5 */, 0xC020'0000u /* -2.5 */,
        0x4AFF'FFFFu /* 2**23 - 0.5 */, 0x477D'E880u /* 65000.5 */, 0xC77D'E880u /* -65000.5 */})
    fns.push_back(from_bits(bits));
  return fns;
}

constexpr std::uint64_t kMaxShards = std::uint64_t{1} << 32;

[[noreturn]] void refuse(std::string_view what, std::string_view text) {
  throw UsageError(std::string(what) + " '" + std::string(text) + "'");
}

std::vector<std::string_view> split_list(std::string_view list) {
  std::vector<std::string_view> items;
  for (;;) {
    const std::size_t comma = list.find(',');
    items.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    list.remove_prefix(comma + 1);
  }
}

template <typename Integer>
std::optional<Integer> parse_integer(std::string_view text, int base = 10) {
  Integer value;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
  return value;
}

// One binary32 operand, in the forms the probe reads too.
std::optional<float> parse_value(std::string_view text) {
  float value;
  if (scalbf_util::parse_binary32(text, value) != std::errc{}) return std::nullopt;
  return value;
}

std::vector<float> parse_values(std::string_view option, std::string_view list) {
  std::vector<float> values;
  for (std::string_view item : split_list(list)) {
    const std::size_t dots = item.find("..");
    if (dots == std::string_view::npos) {
      const std::optional<float> value = parse_value(item);
      if (!value) refuse("invalid value in " + std::string(option), item);
      values.push_back(*value);
      continue;
    }
    // Integers of at most 2**24 in magnitude are exact in binary32.
    constexpr int kExactBound = 1 << 24;
    const auto low = parse_integer<int>(item.substr(0, dots));
    const auto high = parse_integer<int>(item.substr(dots + 2));
    if (!low || !high || *low > *high || *low < -kExactBound || *high > kExactBound)
      refuse("invalid range in " + std::string(option), item);
    for (int n = *low; n <= *high; ++n) values.push_back(static_cast<float>(n));
  }
  return values;
}

std::vector<RoundingDirection> parse_directions(std::string_view list) {
  if (list == "all") return {kRoundingDirections.begin(), kRoundingDirections.end()};
  std::vector<RoundingDirection> directions;
  for (std::string_view name : split_list(list)) {
    const auto found = std::ranges::find(kRoundingDirections, name, &RoundingDirection::name);
    if (found == kRoundingDirections.end()) refuse("unknown rounding direction", name);
    directions.push_back(*found);
  }
  return directions;
}

std::uint64_t parse_count(std::string_view option, std::string_view text, std::uint64_t most) {
  const auto count = parse_integer<std::uint64_t>(text);
  if (!count || *count == 0 || *count > most) refuse("invalid " + std::string(option), text);
  return *count;
}

}  // namespace

unsigned available_cpus() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
  return std::max(1u, std::thread::hardware_concurrency());
}

Options parse_options(std::span<char* const> args) {
  Options options;
  options.directions.assign(kRoundingDirections.begin(), kRoundingDirections.end());
  options.threads = available_cpus();
  std::optional<std::string_view> sweep;
  bool xs_given = false, fns_given = false;
  for (std::string_view arg : args) {
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return options;
    }
    const std::size_t equals = arg.find('=');
    if (!arg.starts_with("--") || equals == std::string_view::npos) refuse("unknown option", arg);
    const std::string_view name = arg.substr(0, equals), value = arg.substr(equals + 1);
    if (name == "--sweep") {
      if (value != "exponent" && value != "value" && value != "call" && value != "all")
        refuse("unknown sweep", value);
      sweep = value;
    } else if (name == "--x") {
      options.xs = parse_values(name, value);
      xs_given = true;
    } else if (name == "--fn") {
      options.fns = parse_values(name, value);
      fns_given = true;
    } else if (name == "--rounding") {
      options.directions = parse_directions(value);
    } else if (name == "--stride") {
      options.stride = parse_count(name, value, std::uint64_t{1} << 32);
    } else if (name == "--threads") {
      options.threads = static_cast<unsigned>(parse_count(name, value, 4096));
    } else if (name == "--record") {
      if (value.empty()) throw UsageError("--record needs a file name");
      options.record = value;
    } else if (name == "--shard") {
      const std::size_t slash = value.find('/');
      const auto shard = parse_integer<std::uint64_t>(value.substr(0, slash));
      const auto shards = slash == std::string_view::npos
                              ? std::nullopt
                              : parse_integer<std::uint64_t>(value.substr(slash + 1));
      if (!shard || !shards || *shard >= *shards || *shards > kMaxShards)
        throw UsageError("invalid shard '" + std::string(value) + "' (want I/N, 0 <= I < N)");
      options.shard = *shard;
      options.shards = *shards;
    } else {
      refuse("unknown option", arg);
    }
  }

  // Without --sweep, the lists given choose the sweeps; --x alone keeps its
  // first meaning, the exponent sweep.
  const bool exponent = sweep ? *sweep == "exponent" || *sweep == "all" : xs_given || !fns_given;
  const bool value = sweep ? *sweep == "value" || *sweep == "all" : fns_given || !xs_given;
  const bool call = sweep ? *sweep == "call" || *sweep == "all" : !xs_given && !fns_given;
  if (xs_given && !exponent && !call)
    throw UsageError("--x is for the exponent and call sweeps, not chosen");
  if (fns_given && !value) throw UsageError("--fn is for the value sweep, not chosen");
  if (call) {
    if (xs_given)
      options.call_xs = options.xs;
    else
      for (std::uint32_t bits : kDefaultCallXs) options.call_xs.push_back(from_bits(bits));
  }
  if (!exponent)
    options.xs.clear();
  else if (!xs_given)
    for (std::uint32_t bits : kDefaultXs) options.xs.push_back(from_bits(bits));
  if (value && !fns_given) options.fns = default_fns();
  return options;
}

}  // namespace scalbf_exhaustive
