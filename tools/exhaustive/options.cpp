/*
 * Turns the arguments after the program name into an Options value, and holds the help text. CLI11
 * splits the command line and checks plain numbers; texts with a grammar of their own (lists,
 * ranges, I/N, seconds) are kept as strings and go to the small parsers in the unnamed namespace.
 * Those throw UsageError, and CLI11's own parse errors are turned into the same type. What was
 * given then decides which sweeps run, and each chosen sweep gets its list in Options::lists,
 * either the user's or the default from plan.h. A sweep that is not chosen keeps an empty list,
 * from which Plan makes no lines.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "binary32_text.h"

namespace scalbf_exhaustive {

// The defaults named in this text (the x and fn lists, stride 8191, ten seconds) are copies of
// values set in plan.cpp, options.h and parse_options, so a change there needs one here. The
// declaration in options.h gives this const external linkage. Text added to the raw string must
// not contain a closing parenthesis directly followed by a double quote, which would end it.
const std::string_view kUsage = R"(Usage: scalbf-exhaustive [OPTION]...
       scalbf-exhaustive merge [--partial] [--submission=ID] RECORD...
Checks __ieee754_scalbf(x, fn) call by call against an exact model: the result
bits (a NaN must be a quiet NaN) and all five exception flags, and the calls
the routine makes into the math library.  Each call starts with the flags
clear; every 64th is made again with flags already raised and errno set,
which must stay raised and unchanged but for the call's own.
  exponent sweep  every bit pattern of fn, for each x of a list
  value sweep     every bit pattern of x, for each fn of a list
  call sweep      every bit pattern of fn, for each x of a list: rintf(fn)
                  once for a finite fn, then scalbnf(x, n) once for a whole
                  fn (n is fn truncated, or +-65000 past +-65000), and
                  neither for a NaN operand or an infinite fn; not run, saying
                  why, where the calls cannot be seen (inlined, as with
                  -ffast-math, or bound inside the library)
  cross sweep     every whole fn from 302 to 64999 and from -64999 to -302,
                  for each x of a list
With no options all four sweeps run in full, in all four rounding directions.

Options:
  --sweep=LIST      exponent, value, call, cross or all (all four); the
                    default is all, or the sweeps whose lists --x and --fn
                    give (--x alone selects the exponent sweep)
  --x=LIST          the x values of the exponent, call and cross sweeps; the
                    default for the exponent sweep is +-0, the least and
                    largest subnormals, the least normal, +-1, 1.5, -pi, 0.1,
                    2**24-1, +-largest finite, +-inf, nan and snan; for the
                    call sweep 1.5, -3, 1e30, -least subnormal, inf, nan,
                    -snan and the NaN of payload 1; for the cross sweep every
                    exponent field, both signs, with significands 0, 1,
                    0x400000 and 0x7fffff
  --fn=LIST         the fn values of the value sweep; items may be ranges A..B
                    of integers; the default is -300..300, +-301, +-302,
                    +-64999, +-65000, +-65001, +-(2**23-1), +-2**23, +-2**31,
                    +-1e30, +-largest finite, -0, +-inf, NaNs of both kinds
                    and signs with several payloads, and values that are not
                    whole: +-least subnormal, the largest subnormal, +-0.5,
                    -2.5, +-(2**23-0.5), +-65000.5, and 65000 and -65000 one
                    ulp either side
  --rounding=LIST   nearest, upward, downward, towardzero, or all (the default)
  --stride=K        check every K-th operand of each line only: 0, K, 2K, ...
                    (an odd K reaches all values of the low bits)
  --swept=SET       the bit patterns that the exponent, value and call
                    sweeps' lines take of the swept operand: all (the
                    default), or nan: the NaNs alone, both signs (a line for
                    each sign, from 0x7f800001 and 0xff800001)
  --quick           the default plan at stride 8191: every kind of both
                    operands, strided, 1.4e9 calls (well under a minute of
                    one x86-64 core); run it after installing on a new system
  --library=PATH    check the __ieee754_scalbf of this shared object, under
                    any file name, in place of the one the program is linked
                    with
  --threads=N       worker threads; the default, and the most, is one per CPU
                    that the process may run on (its affinity mask)
  --shard=I/N       run only the I-th (0 <= I < N) of N equal parts of the
                    selected calls: N runs with I = 0..N-1 make up one full run
  --record=FILE     write a record of the run to FILE (JSON): the plan, the
                    shard, the files of the library under test, the verifier,
                    the C library, the loader and any emulator, with their
                    SHA-256, the host, the counts and the first mismatches;
                    FILE must be a regular file or not exist
  --submission=ID   name in the record the Slurm job array that runs the
                    shard (scripts/slurm/shard.sbatch passes it)
  --timeout=SECONDS a call that has not returned after SECONDS (default 10)
                    stops the run
  -h, --help        print this help and exit

merge [--partial] [--submission=ID] RECORD...
                    checks that the records make one complete run: each
                    record's shard, calls and counts as its plan makes them,
                    one plan, one library, verifier, C library, loader and
                    emulator, every shard 0..N-1 exactly once; prints the
                    totals and ends with "N passed, N failed".  Exit status
                    0 if all passed, 1 on any mismatch or a set of records
                    that is not one complete run, 2 for an unreadable or
                    malformed record.  --partial: parts of one run, whose
                    last line says how many shards it holds;
                    --submission=ID: only the records of that Slurm
                    submission, naming those left out.

LIST is comma-separated.  Values are binary32: decimal (1e30), hexadecimal
(0x1.8p+4), inf, nan, snan (each with an optional sign), or a bit pattern
(bits:7fa00000).  Progress goes to standard error: a line that updates itself
on a terminal, a line every 15 seconds elsewhere.  Each mismatch is printed
(the first 20); the last line is "N passed, N failed", counting calls, or
"interrupted after N calls" when a signal stops the run (INT, TERM, HUP,
QUIT, USR1, USR2, PIPE, ALRM or XCPU; no record is written then), or
"stopped after N calls: WHAT" when the code under test, which runs in a
process of its own, crashes, aborts, ends that process, hangs or writes to
standard output (WHAT names the call).  The record's temporary file is made
before the first call.  Exit status: 0 if every call matched, 1 on any
mismatch, 2 for a bad command line or a record that cannot be written, 3 if
every call checked matched but the call sweep was not run (the line before
the last says so), 4 when the code under test stopped the run, 128 + the
signal when interrupted.
)";

namespace {

using scalbf_util::kRoundingDirections;
using scalbf_util::RoundingDirection;

// Computed in 64 bits, since 2**32 does not fit in 32. It is the largest stride accepted.
constexpr std::uint64_t kBitPatterns = std::uint64_t{1} << 32;
// --timeout: from a tenth of a second to a day.
constexpr double kShortestTimeout = 0.1, kLongestTimeout = 86400;

// Being noreturn matters to the callers: parse_values goes on to use a value that is set only when
// parsing succeeded, and parse_directions dereferences an iterator that must not be the end.
[[noreturn]] void refuse(std::string_view what, std::string_view text) {
  throw UsageError(std::string(what) + " '" + std::string(text) + "'");
}

// The items are views into the caller's text, which must outlive them. Empty items are kept for
// the caller to judge: "1,,2" gives "1", "" and "2", and an empty list gives one empty item, so
// the result has at least one element.
std::vector<std::string_view> split_list(std::string_view list) {
  std::vector<std::string_view> items;
  for (;;) {
    const std::size_t comma = list.find(',');
    // Without a comma left, the count is npos and substr takes the whole rest, which makes the
    // last item.
    items.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    list.remove_prefix(comma + 1);
  }
}

// Accepts the text only if all of it is one number in range: "12x" stops early and "" has no
// digits, so both give nullopt, as does an overflow. from_chars skips no spaces and takes no
// leading plus, and for an unsigned type no minus either, so a shard of "-1" is refused rather
// than wrapped round.
template <typename Integer>
std::optional<Integer> parse_integer(std::string_view text) {
  Integer value;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
  return value;
}

// Values come out in the order given, with duplicates kept, and a range is spread out in place:
// "5,-2..1" gives 5, -2, -1, 0, 1. The option's name serves the error message alone.
std::vector<float> parse_values(std::string_view option, std::string_view list) {
  std::vector<float> values;
  for (std::string_view item : split_list(list)) {
    // Two dots mark a range, so a single decimal point, as in 0x1.8p+4, still takes the path for
    // one value.
    const std::size_t dots = item.find("..");
    if (dots == std::string_view::npos) {
      float value;
      if (scalbf_util::parse_binary32(item, value) != std::errc{})
        refuse("invalid value in " + std::string(option), item);
      values.push_back(value);
      continue;
    }
    // Integers of at most 2**24 in magnitude are exact in binary32.
    constexpr int kExactBound = 1 << 24;
    const auto low = parse_integer<int>(item.substr(0, dots));
    // The split is at the first pair of dots; in "1..2..3" the upper end would be "2..3", which is
    // no integer, so the item is refused.
    const auto high = parse_integer<int>(item.substr(dots + 2));
    // With low <= high known, one bound on each end holds the whole range within +-2**24. That
    // also limits the length of the loop below and keeps ++n from overflowing.
    if (!low || !high || *low > *high || *low < -kExactBound || *high > kExactBound)
      refuse("invalid range in " + std::string(option), item);
    for (int n = *low; n <= *high; ++n) values.push_back(static_cast<float>(n));
  }
  return values;
}

std::vector<RoundingDirection> parse_directions(std::string_view list) {
  // "all" counts only as the whole text; within a longer list it is looked up as the name of a
  // direction.
  if (list == "all") return {kRoundingDirections.begin(), kRoundingDirections.end()};
  std::vector<RoundingDirection> directions;
  for (std::string_view name : split_list(list)) {
    const auto found = std::ranges::find(kRoundingDirections, name, &RoundingDirection::name);
    if (found == kRoundingDirections.end()) refuse("unknown rounding direction", name);
    // A name given twice is added twice, and Plan then makes its lines for it twice.
    directions.push_back(*found);
  }
  return directions;
}

// Seconds as a decimal number, or NaN for anything else.
double parse_seconds(const std::string& text) {
  double seconds = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // NaN stands for failure, so the caller needs one test for malformed text, for a number out of
  // double's range and for a literal "nan", which from_chars accepts.
  if (error != std::errc{} || stop != text.data() + text.size() || text.empty()) return NAN;
  return seconds;
}

void parse_shard(std::string_view text, Options& options) {
  const std::size_t slash = text.find('/');
  // Without a slash, substr(0, npos) is the whole text; the missing count below then makes the
  // shard invalid.
  const auto shard = parse_integer<std::uint64_t>(text.substr(0, slash));
  const auto shards = slash == std::string_view::npos
                          ? std::nullopt
                          : parse_integer<std::uint64_t>(text.substr(slash + 1));
  if (!shard || !shards || *shard >= *shards || *shards > kMaxShards)
    throw UsageError("invalid shard '" + std::string(text) + "' (want I/N, 0 <= I < N <= 2**32)");
  options.shard = *shard;
  options.shards = *shards;
}

// The sweeps to run.  Without --sweep, the lists given choose them: --x
// alone keeps its first meaning, the exponent sweep.
struct Sweeps {
  bool exponent, value, call, cross;
};
Sweeps chosen_sweeps(const std::string& list, bool xs_given, bool fns_given) {
  // The four flags follow the order of the struct. Neither list given: all four sweeps; --fn
  // alone: the value sweep; both lists: exponent and value. The call and cross sweeps therefore
  // run with a user's --x only when --sweep names them.
  if (list.empty())
    return {xs_given || !fns_given, fns_given || !xs_given, !xs_given && !fns_given,
            !xs_given && !fns_given};
  Sweeps sweeps{};
  for (std::string_view name : split_list(list)) {
    const bool all = name == "all";
    if (!all && name != "exponent" && name != "value" && name != "call" && name != "cross")
      refuse("unknown sweep in --sweep", name);
    // The flags are or-ed, so names add up and neither their order nor a repeat matters:
    // "call,all" is the same as "all".
    sweeps.exponent |= all || name == "exponent";
    sweeps.value |= all || name == "value";
    sweeps.call |= all || name == "call";
    sweeps.cross |= all || name == "cross";
  }
  return sweeps;
}

// The value of an option that takes one: not empty, and not the next
// option taken for it (--record= --threads=1).
const CLI::Validator kValueGiven(
    [](const std::string& value) {
      // CLI11 takes an empty result as acceptance and anything else as the error message. Only a
      // double dash is refused, so that negative values such as --x=-1 pass.
      return std::string(value.empty() || value.starts_with("--") ? "needs a value" : "");
    },
    "VALUE");

}  // namespace

// The order of steps matters: CLI11 parses first, help returns before the checks that follow, and
// the sweeps must be chosen before the lists are filled and --swept is judged.
Options parse_options(std::span<char* const> args) {
  CLI::App app("scalbf-exhaustive");
  // Removes the help flag that CLI11 adds by itself, which would clash with the -h,--help
  // registered below and end the parse with an exception.
  app.set_help_flag();  // the help is kUsage
  Options options;
  std::string sweep, xs_text, fns_text, rounding, shard_text, swept = "all";
  std::uint64_t stride = 1, threads = 1;
  bool quick = false;
  app.add_flag("-h,--help", options.help);
  app.add_option("--sweep", sweep)->check(kValueGiven);
  app.add_option("--x", xs_text)->check(kValueGiven);
  app.add_option("--fn", fns_text)->check(kValueGiven);
  app.add_option("--rounding", rounding)->check(kValueGiven);
  // Zero must be refused, because strided in plan.cpp divides by the stride. At the other end, a
  // stride of 2**32 leaves a single operand, number 0, on each line over all bit patterns.
  app.add_option("--stride", stride)
      ->check(kValueGiven)
      ->check(CLI::Range(std::uint64_t{1}, kBitPatterns));
  app.add_option("--swept", swept)->check(kValueGiven);
  app.add_flag("--quick", quick);
  app.add_option("--library", options.library)->check(kValueGiven);
  // The upper limit of 65536 keeps the later cast to unsigned exact.
  app.add_option("--threads", threads)
      ->check(kValueGiven)
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 16));
  app.add_option("--shard", shard_text)->check(kValueGiven);
  app.add_option("--record", options.record)->check(kValueGiven);
  app.add_option("--submission", options.submission)->check(kValueGiven);
  std::string timeout_text = "10";
  app.add_option("--timeout", timeout_text)->check(kValueGiven);
  // CLI11 reads the arguments from the back of the vector.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    throw UsageError(error.what());
  }
  // The lists are still empty here, directions included, so a caller must look at help before it
  // uses them.
  if (options.help) return options;

  const bool xs_given = app.count("--x") > 0, fns_given = app.count("--fn") > 0;
  // Read here, not by CLI11, whose range check lets a NaN through.
  options.timeout = parse_seconds(timeout_text);
  // The NaN test has to be explicit, since both comparisons are false for a NaN. An infinity fails
  // the upper bound.
  if (std::isnan(options.timeout) || options.timeout < kShortestTimeout ||
      options.timeout > kLongestTimeout)
    throw UsageError("invalid --timeout '" + timeout_text +
                     "' (want the seconds a call may take, 0.1 to 86400)");
  // Counts the option rather than comparing the value: --stride=1 looks the same as the default
  // but still contradicts --quick.
  if (quick && app.count("--stride") > 0) throw UsageError("--quick sets the stride: give one of them");
  if (app.count("--shard") > 0) parse_shard(shard_text, options);
  // Left unset when the option is absent, so that the default of 1 above is not mistaken for a
  // request for one thread.
  if (app.count("--threads") > 0) options.threads = static_cast<unsigned>(threads);

  PlanLists& lists = options.lists;
  // At stride 8191 a line over all 2**32 patterns has (2**32 - 1) / 8191 + 1 = 524353 calls.
  lists.stride = quick ? kQuickStride : stride;
  lists.directions = app.count("--rounding") == 0
                         ? std::vector(kRoundingDirections.begin(), kRoundingDirections.end())
                         : parse_directions(rounding);
  const std::vector<float> xs = xs_given ? parse_values("--x", xs_text) : std::vector<float>{};
  const Sweeps sweeps = chosen_sweeps(sweep, xs_given, fns_given);
  // Can only happen with --sweep, as in --sweep=value --x=1; without it, chosen_sweeps turns on a
  // sweep for each list given. Refusing keeps a list from being silently ignored.
  if (xs_given && !sweeps.exponent && !sweeps.call && !sweeps.cross)
    throw UsageError("--x is for the exponent, call and cross sweeps, not chosen");
  if (fns_given && !sweeps.value) throw UsageError("--fn is for the value sweep, not chosen");
  if (sweeps.exponent) lists.exponent_xs = xs_given ? xs : default_exponent_xs();
  if (sweeps.call) lists.call_xs = xs_given ? xs : default_call_xs();
  // The fn ranges are filled only along with the xs: plan_json writes them out, so they would
  // otherwise change the fingerprint of plans without a cross sweep. They hold 2 * 64698 = 129396
  // whole values, and --fn does not alter them.
  if (sweeps.cross) {
    lists.cross_xs = xs_given ? xs : default_cross_xs();
    lists.cross_fns = default_cross_fns();
  }
  if (sweeps.value) lists.value_fns = fns_given ? parse_values("--fn", fns_text) : default_value_fns();
  if (swept == "nan") {
    // The cross sweep is on when nothing selects sweeps, so --swept=nan on its own ends here; it
    // needs --sweep, --x or --fn beside it.
    if (sweeps.cross)
      throw UsageError("--swept=nan is for the exponent, value and call sweeps: the cross sweep "
                       "takes whole fn, no bit patterns (choose the others with --sweep)");
    // Two ranges, one for each sign, so Plan makes two lines for each fixed value and direction,
    // each of 8388607 patterns at stride 1.
    lists.swept = kNaNPatterns;
  } else if (swept != "all") {
    // For "all", lists.swept keeps its default of every pattern, which plan_json leaves out of the
    // record.
    refuse("unknown set in --swept", swept);
  }
  return options;
}

}  // namespace scalbf_exhaustive
