#include "verifier.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "call_log.h"
#include "call_model.h"
#include "fenv_util.h"
#include "flags.h"
#include "fp_bits.h"
#include "model.h"
#include "operand_witness.h"
#include "options.h"
#include "record.h"

namespace scalbf_exhaustive {
namespace {

using libm::fp::from_bits;
using libm::fp::to_bits;
using scalbf_util::exception_names;
using scalbf_util::RoundingDirection;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBitPatterns = std::uint64_t{1} << 32;
// A few milliseconds of work: small enough to share out evenly, large
// enough that taking one costs nothing.
constexpr std::uint64_t kChunkCalls = 1 << 18;
constexpr std::uint64_t kBlockCalls = 256;  // calls whose outcomes are modelled at once
constexpr std::uint64_t kMismatchesShown = 20;

enum class Swept { fn, x };  // the exponent and call sweeps, the value sweep
enum class Check { outcome, calls };  // result and flags, or calls made

// Every selected bit pattern of the swept operand, the other held fixed.
struct Line {
  Swept swept;
  float fixed;
  RoundingDirection direction;
  Check check = Check::outcome;
};

// The selected calls, numbered line by line; this run checks [first, end).
struct Plan {
  std::vector<Line> lines{};
  std::uint64_t stride = 1, per_line = 0, first = 0, end = 0;

  std::uint64_t chunks() const { return (end - first + kChunkCalls - 1) / kChunkCalls; }
};

// floor(total * part / parts) without overflow, for parts <= 2**32.
std::uint64_t part_start(std::uint64_t total, std::uint64_t part, std::uint64_t parts) {
  return total / parts * part + total % parts * part / parts;
}

Plan make_plan(const Options& options) {
  Plan plan{.lines = {},
            .stride = options.stride,
            .per_line = (kBitPatterns - 1) / options.stride + 1,
            .first = 0,
            .end = 0};
  for (float x : options.xs)
    for (const RoundingDirection& direction : options.directions)
      plan.lines.push_back({Swept::fn, x, direction});
  for (float fn : options.fns)
    for (const RoundingDirection& direction : options.directions)
      plan.lines.push_back({Swept::x, fn, direction});
  for (float x : options.call_xs)
    for (const RoundingDirection& direction : options.directions)
      plan.lines.push_back({Swept::fn, x, direction, Check::calls});
  const std::uint64_t total = plan.lines.size() * plan.per_line;
  plan.first = part_start(total, options.shard, options.shards);
  plan.end = part_start(total, options.shard + 1, options.shards);
  return plan;
}

struct Mismatch {
  float x, fn;
  std::string_view direction;
  Expected expected;
  float result;
  int raised;
};

std::string hex(std::uint32_t bits) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08x", bits);
  return text;
}

std::string describe(float operand) {
  char text[24];
  std::snprintf(text, sizeof text, " (%a)", static_cast<double>(operand));
  return hex(to_bits(operand)) + text;
}

std::string describe(const Mismatch& m) {
  const std::string expected = m.expected.nan ? "a quiet NaN" : hex(m.expected.bits);
  return "mismatch: x=" + describe(m.x) + " fn=" + describe(m.fn) + " " + std::string(m.direction) +
         ": expected " + expected + " [" + exception_names(m.expected.exceptions) + "], got " +
         hex(to_bits(m.result)) + " [" + exception_names(m.raised) + "]";
}

// What a stretch of calls found: every mismatch counted, the first kept as
// they are printed.
struct Findings {
  std::uint64_t failed = 0;
  std::vector<std::string> first;

  void add(const Mismatch& mismatch) {
    if (failed++ < kMismatchesShown) first.push_back(describe(mismatch));
  }
  // describe() gives the mismatch's text, made only for those kept.
  template <typename Describe>
  void add_described(Describe&& describe) {
    if (failed++ < kMismatchesShown) first.push_back(describe());
  }
};

std::string duration(double seconds) {
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ldh%02ldm%02lds", s / 3600, s / 60 % 60, s % 60);
  else if (s >= 60)
    std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lds", s);
  return text;
}

// Standard output takes the plan, the mismatches and the summary; standard
// error the progress, as a line that rewrites itself on a terminal.
class Console {
 public:
  Console() : terminal_(isatty(STDERR_FILENO) != 0) {}
  bool terminal() const { return terminal_; }

  void mismatch(const std::string& description) {
    const std::lock_guard lock(mutex_);
    erase_progress();
    std::printf("%s\n", description.c_str());
    std::fflush(stdout);
  }

  void progress(const std::string& line) {
    const std::lock_guard lock(mutex_);
    std::fprintf(stderr, terminal_ ? "\r%s\033[K" : "%s\n", line.c_str());
    progress_shown_ = terminal_;
  }

  void end_progress() {
    const std::lock_guard lock(mutex_);
    erase_progress();
  }

 private:
  void erase_progress() {
    if (progress_shown_) std::fputs("\r\033[K", stderr);
    progress_shown_ = false;
  }

  const bool terminal_;
  std::mutex mutex_;
  bool progress_shown_ = false;
};

class Verifier {
 public:
  Verifier(const Plan& plan, Routine routine, Routine witness)
      : plan_(plan), routine_(routine), witness_(witness) {}

  // Checks the plan's calls on `threads` threads; returns the seconds taken.
  double run(unsigned threads) {
    const Clock::time_point start = Clock::now();
    running_ = threads;
    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
    const auto interval = console_.terminal() ? std::chrono::seconds(1) : std::chrono::seconds(15);
    std::unique_lock lock(mutex_);
    while (!finished_.wait_for(lock, interval, [&] { return running_ == 0; }))
      console_.progress(progress_line(start));
    lock.unlock();
    console_.end_progress();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  std::uint64_t checked() const { return checked_; }
  // The first mismatches reported, in the order they were printed.
  const std::vector<std::string>& first_mismatches() const { return first_; }
  std::uint64_t failed() const { return failed_; }

 private:
  void work() {
    for (;;) {
      const std::uint64_t chunk = next_chunk_++;
      if (chunk >= plan_.chunks()) break;
      const std::uint64_t first = plan_.first + chunk * kChunkCalls;
      const std::uint64_t end = std::min(plan_.end, first + kChunkCalls);
      // A chunk may span the end of a line.
      for (std::uint64_t call = first; call < end;) {
        const std::uint64_t line = call / plan_.per_line;
        const std::uint64_t stop = std::min(end, (line + 1) * plan_.per_line);
        const std::uint64_t line_start = line * plan_.per_line;
        const Line& checked = plan_.lines[line];
        record(checked.check == Check::calls
                   ? check_calls_made(checked, call - line_start, stop - line_start)
                   : check_part(checked, call - line_start, stop - line_start));
        call = stop;
      }
      checked_ += end - first;
    }
    const std::lock_guard lock(mutex_);
    if (--running_ == 0) finished_.notify_one();
  }

  // Calls [first, end) of a line, in its rounding direction.  They count as
  // failed, all of them, if their operands do not reach the callee intact.
  Findings check_part(const Line& line, std::uint64_t first, std::uint64_t end) const {
    const scalbf_util::ScopedRounding rounding(line.direction.mode);
    if (!operands_arrive_intact(line, first, end)) return {end - first, {}};
#if defined(__x86_64__)
    std::feclearexcept(scalbf_util::kAllExceptions);  // the x87 status word too
    Findings findings = check_calls(FastFlags{}, line, first, end, routine_);
    FastFlags{}.clear();
    // A flag raised in the x87 unit (glibc's feraiseexcept does that for
    // some) escapes MXCSR but not fetestexcept: if any was, check these
    // calls again through <cfenv>, which reads both.
    if (std::fetestexcept(scalbf_util::kAllExceptions) != 0)
      findings = check_calls(FenvFlags{}, line, first, end, routine_);
    return findings;
#else
    return check_calls(FastFlags{}, line, first, end, routine_);
#endif
  }

  // Hands a sample of these calls to the witness, which has the routine's
  // type and records what it receives, through check_calls exactly as they
  // go to the routine: the first few, and the first few past the start of
  // each NaN class of the swept operand (either sign, quiet bit clear or
  // set).  Whether each operand arrived with its planned bit pattern.
  bool operands_arrive_intact(const Line& line, std::uint64_t first, std::uint64_t end) const {
    constexpr std::uint64_t kRun = 8;
    constexpr std::uint64_t kNaNClassStarts[] = {0x7F80'0001, 0x7FC0'0000, 0xFF80'0001,
                                                 0xFFC0'0000};
    static_assert(kRun <= SCALBF_WITNESS_CAPACITY);
    bool intact = true;
    const auto witness_run = [&](std::uint64_t from) {
      if (from < first || from >= end) return;
      const std::uint64_t to = std::min(end, from + kRun);
      check_calls(FastFlags{}, line, from, to, witness_);
      std::array<scalbf_witness_call, kRun> received;
      const std::size_t count = scalbf_witness_take(received.data(), received.size());
      for (std::uint64_t i = from; i < to; ++i) {
        const auto swept = static_cast<std::uint32_t>(i * plan_.stride);
        const std::uint32_t fixed = to_bits(line.fixed);
        const scalbf_witness_call planned = line.swept == Swept::x
                                                ? scalbf_witness_call{swept, fixed}
                                                : scalbf_witness_call{fixed, swept};
        const std::size_t k = i - from;
        if (k < count && received[k].x == planned.x && received[k].fn == planned.fn) continue;
        intact = false;
        report_altered(planned, k < count ? received[k] : scalbf_witness_call{0, 0}, k < count);
      }
    };
    witness_run(first);
    for (std::uint64_t start : kNaNClassStarts)
      witness_run((start + plan_.stride - 1) / plan_.stride);
    return intact;
  }

  static void report_altered(scalbf_witness_call planned, scalbf_witness_call got, bool arrived) {
    static std::mutex mutex;
    static std::uint64_t shown = 0;
    const std::lock_guard lock(mutex);
    if (shown++ >= kMismatchesShown) return;
    if (arrived)
      std::printf("operands altered on the way: x=%s fn=%s arrived as x=%s fn=%s\n",
                  hex(planned.x).c_str(), hex(planned.fn).c_str(), hex(got.x).c_str(),
                  hex(got.fn).c_str());
    else
      std::printf("operands never arrived: x=%s fn=%s\n", hex(planned.x).c_str(),
                  hex(planned.fn).c_str());
    std::fflush(stdout);
  }

  // The model's outcomes for a block of calls come first, apart from the
  // calls: reading the flags waits for all arithmetic before it, and the
  // model's would else be waited for too.
  template <typename Flags>
  Findings check_calls(const Flags& flags, const Line& line, std::uint64_t first,
                       std::uint64_t end, Routine routine) const {
    Findings findings;
    std::array<Expected, kBlockCalls> expected;
    for (std::uint64_t block = first; block < end; block += kBlockCalls) {
      const auto count = static_cast<std::size_t>(std::min(kBlockCalls, end - block));
      for (std::size_t k = 0; k < count; ++k) {
        const auto [x, fn] = operands(line, block + k);
        expected[k] = expected_outcome(x, fn);
      }
      settle(expected);
      // Flags cleared before each call and read after it: a flag that one
      // call wrongly raises or fails to raise cannot hide behind another's.
      for (std::size_t k = 0; k < count; ++k) {
        const auto [x, fn] = operands(line, block + k);
        flags.clear();
        const float result = routine(x, fn);
        const int raised = flags.read();
        if (!matches(expected[k], result, raised)) [[unlikely]]
          findings.add({x, fn, line.direction.name, expected[k], result, raised});
      }
    }
    return findings;
  }

  // Calls [first, end) of a call-sweep line: the routine's calls into the
  // math library against the model of them.
  Findings check_calls_made(const Line& line, std::uint64_t first, std::uint64_t end) const {
    const scalbf_util::ScopedRounding rounding(line.direction.mode);
    Findings findings;
    CallLog& log = call_log;
    for (std::uint64_t i = first; i < end; ++i) {
      // Named, not bound: the description below captures them.
      const std::pair<float, float> call = operands(line, i);
      const float x = call.first, fn = call.second;
      log = {.active = true};
      routine_(x, fn);
      log.active = false;
      const ExpectedCalls expected = expected_calls(x, fn);
      const bool rintf_right = log.rintf_calls == (expected.rintf ? 1 : 0) &&
                               (!expected.rintf || log.rintf_argument == to_bits(fn));
      const bool scalbnf_right =
          expected.scalbnf_n
              ? log.scalbnf_calls == 1 && log.scalbnf_x == to_bits(x) &&
                    log.scalbnf_n == *expected.scalbnf_n && log.rintf_calls_before_scalbnf == 1
              : log.scalbnf_calls == 0;
      if (!rintf_right || !scalbnf_right) [[unlikely]]
        findings.add_described(
            [&] { return describe_calls(x, fn, line.direction.name, expected, log); });
    }
    return findings;
  }

  static std::string describe_calls(float x, float fn, std::string_view direction,
                                    const ExpectedCalls& expected, const CallLog& log) {
    std::string wanted = expected.rintf ? "rintf(" + hex(to_bits(fn)) + ")" : "no call";
    if (expected.scalbnf_n)
      wanted +=
          " then scalbnf(" + hex(to_bits(x)) + ", " + std::to_string(*expected.scalbnf_n) + ")";
    std::string made = std::to_string(log.rintf_calls) + " rintf";
    if (log.rintf_calls > 0) made += " (last " + hex(log.rintf_argument) + ")";
    made += ", " + std::to_string(log.scalbnf_calls) + " scalbnf";
    if (log.scalbnf_calls > 0)
      made += " (last " + hex(log.scalbnf_x) + ", " + std::to_string(log.scalbnf_n) + " after " +
              std::to_string(log.rintf_calls_before_scalbnf) + " rintf)";
    return "mismatch: x=" + describe(x) + " fn=" + describe(fn) + " " + std::string(direction) +
           ": calls expected " + wanted + ", made " + made;
  }

  // The operands of a line's i-th call.
  std::pair<float, float> operands(const Line& line, std::uint64_t i) const {
    const float swept = from_bits(static_cast<std::uint32_t>(i * plan_.stride));
    if (line.swept == Swept::x) return {swept, line.fixed};
    return {line.fixed, swept};
  }

  void record(const Findings& findings) {
    if (findings.failed == 0) return;
    const std::uint64_t before = failed_.fetch_add(findings.failed);
    for (std::uint64_t i = before; i < kMismatchesShown && i - before < findings.first.size(); ++i) {
      console_.mismatch(findings.first[i - before]);
      const std::lock_guard lock(mutex_);
      first_.push_back(findings.first[i - before]);
    }
  }

  std::string progress_line(Clock::time_point start) const {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double done = static_cast<double>(checked_), all = plan_.end - plan_.first;
    const double rate = done / seconds;
    char text[128];
    std::snprintf(text, sizeof text, "progress: %5.1f%% of %.4g calls, %.3g calls/s, %s left",
                  100 * done / all, all, rate,
                  done > 0 ? duration((all - done) / rate).c_str() : "?");
    return text;
  }

  const Plan& plan_;
  const Routine routine_;
  const Routine witness_;  // records the operands it receives: operand_witness.h
  Console console_;
  std::atomic<std::uint64_t> next_chunk_ = 0, checked_ = 0, failed_ = 0;
  std::mutex mutex_;
  std::condition_variable finished_;
  unsigned running_ = 0;  // workers not yet finished
  std::vector<std::string> first_;
};

void print_plan(const Options& options, const Plan& plan, unsigned threads) {
  std::string patterns = std::to_string(plan.per_line) + " bit patterns";
  if (plan.stride > 1) patterns += " (stride " + std::to_string(plan.stride) + ")";
  const std::size_t directions = options.directions.size();
  if (!options.xs.empty())
    std::printf("exponent sweep: fn over %s, for %zu x values in %zu rounding directions\n",
                patterns.c_str(), options.xs.size(), directions);
  if (!options.fns.empty())
    std::printf("value sweep: x over %s, for %zu fn values in %zu rounding directions\n",
                patterns.c_str(), options.fns.size(), directions);
  if (!options.call_xs.empty())
    std::printf("call sweep: fn over %s, for %zu x values in %zu rounding directions\n",
                patterns.c_str(), options.call_xs.size(), directions);
  const std::uint64_t calls = plan.end - plan.first;
  if (options.shards > 1)
    std::printf("shard %llu/%llu: calls [%llu, %llu) of %llu, ",
                static_cast<unsigned long long>(options.shard),
                static_cast<unsigned long long>(options.shards),
                static_cast<unsigned long long>(plan.first),
                static_cast<unsigned long long>(plan.end),
                static_cast<unsigned long long>(plan.lines.size() * plan.per_line));
  std::printf("%llu calls on %u threads\n", static_cast<unsigned long long>(calls), threads);
  std::fflush(stdout);
}

// Were the routine's calls not bound to this program's rintf and scalbnf,
// every count would stay zero and the cases that make no call would pass for
// nothing: one ordinary call must be seen making both.
bool calls_are_seen(Routine routine) {
  call_log = {.active = true};
  routine(1.0f, 4.0f);
  const CallLog seen = call_log;
  call_log = {};
  return seen.rintf_calls == 1 && seen.scalbnf_calls == 1;
}

nlohmann::json bit_patterns(const std::vector<float>& values) {
  nlohmann::json patterns = nlohmann::json::array();
  for (float value : values) patterns.push_back(hex(to_bits(value)));
  return patterns;
}

// What the whole run checks: the same in every shard of it.
nlohmann::json plan_json(const Options& options, const Plan& plan) {
  nlohmann::json sweeps = nlohmann::json::array(), directions = nlohmann::json::array();
  if (!options.xs.empty()) sweeps.push_back("exponent");
  if (!options.fns.empty()) sweeps.push_back("value");
  if (!options.call_xs.empty()) sweeps.push_back("call");
  for (const RoundingDirection& direction : options.directions)
    directions.push_back(direction.name);
  return {{"verifier_version", SCALBF_VERIFIER_VERSION},
          {"sweeps", sweeps},
          {"exponent_xs", bit_patterns(options.xs)},
          {"value_fns", bit_patterns(options.fns)},
          {"call_xs", bit_patterns(options.call_xs)},
          {"directions", directions},
          {"stride", options.stride},
          {"shards", options.shards},
          {"lines", plan.lines.size()},
          {"calls", plan.lines.size() * plan.per_line}};
}

struct RunTimes {
  std::chrono::system_clock::time_point start, end;
  double seconds;
};

std::string shard_record(const Options& options, const Plan& plan, Routine routine,
                         unsigned threads, const RunTimes& times, const Verifier& verifier) {
  const nlohmann::json plan_fields = plan_json(options, plan);
  const nlohmann::json record = {
      {"format", kRecordFormat},
      {"format_version", kRecordFormatVersion},
      {"plan", plan_fields},
      {"plan_fingerprint", plan_fingerprint(plan_fields)},
      {"shard", {{"index", options.shard}, {"first", plan.first}, {"end", plan.end}}},
      {"library", library_identity(reinterpret_cast<const void*>(routine))},
      {"host", host_identity()},
      {"threads", threads},
      {"start", utc_time(times.start)},
      {"end", utc_time(times.end)},
      {"seconds", times.seconds},
      {"passed", verifier.checked() - verifier.failed()},
      {"failed", verifier.failed()},
      {"first_mismatches", verifier.first_mismatches()},
  };
  return record.dump(2) + "\n";
}

}  // namespace

int run_verifier(std::span<char* const> args, Routine routine, Routine witness) {
  if (!args.empty() && std::string_view(args.front()) == "merge") return run_merge(args.subspan(1));
  Options options;
  try {
    options = parse_options(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "scalbf-exhaustive: %s\n", error.what());
    return 2;
  }
  if (options.help) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }

  const Plan plan = make_plan(options);
  const auto threads =
      static_cast<unsigned>(std::clamp<std::uint64_t>(plan.chunks(), 1, options.threads));
  if (!options.call_xs.empty() && !calls_are_seen(routine)) {
    std::fprintf(stderr,
                 "scalbf-exhaustive: a call with x=1, fn=4 made no rintf and scalbnf call that "
                 "this program saw: the routine's calls are not interposed\n");
    return 1;
  }
  print_plan(options, plan, threads);

  Verifier verifier(plan, routine, witness);
  const auto start = std::chrono::system_clock::now();
  const double seconds = verifier.run(threads);
  const RunTimes times{start, std::chrono::system_clock::now(), seconds};
  const std::uint64_t checked = verifier.checked(), failed = verifier.failed();
  const double rate = static_cast<double>(checked) / seconds;
  std::printf("checked %llu calls in %.1f s on %u threads: %.3g calls/s, %.3g per thread\n",
              static_cast<unsigned long long>(checked), seconds, threads, rate, rate / threads);
  if (failed > kMismatchesShown)
    std::printf("the first %llu of %llu mismatches are shown\n",
                static_cast<unsigned long long>(kMismatchesShown),
                static_cast<unsigned long long>(failed));
  if (!options.record.empty()) {
    const std::string error = write_atomically(
        options.record, shard_record(options, plan, routine, threads, times, verifier));
    if (!error.empty()) {
      std::fprintf(stderr, "scalbf-exhaustive: %s\n", error.c_str());
      return 2;
    }
  }
  std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(checked - failed),
              static_cast<unsigned long long>(failed));
  return failed == 0 ? 0 : 1;
}

}  // namespace scalbf_exhaustive
