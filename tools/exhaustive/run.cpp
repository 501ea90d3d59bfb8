#include "run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <math.h>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "binary32_text.h"
#include "call_log.h"
#include "call_model.h"
#include "fenv_util.h"
#include "flags.h"
#include "fp_bits.h"
#include "model.h"
#include "operand_witness.h"

namespace scalbf_exhaustive {
namespace {

using libm::fp::from_bits;
using libm::fp::to_bits;
using scalbf_util::bit_pattern;
using scalbf_util::ControlWord;
using scalbf_util::exception_names;

constexpr std::uint64_t kBlockCalls = 256;  // calls whose outcomes are modelled at once

// Every this many calls of a line, the call is made again as a caller with
// flags of its own raised and errno set would make it.  The flags must all
// stay raised, with only the call's own added, and errno must stay as it
// was, or be what scalbnf itself leaves where the routine calls it.
constexpr std::uint64_t kRaisedFlagsInterval = 64;
constexpr int kErrnoSentinel = 0x5CA1BF;  // no errno value of any C library

// The caller's flags before the j-th re-made call of a line (its call 64j):
// those whose bits in the order of scalbf_util::kExceptions are j's low five
// bits, so that every 32 re-made calls go through all 32 sets, none and all
// five among them.
int caller_flags(std::uint64_t j) {
  int flags = 0;
  for (std::size_t bit = 0; bit < scalbf_util::kExceptions.size(); ++bit)
    if (((j >> bit) & 1) != 0) flags |= scalbf_util::kExceptions[bit].flag;
  return flags;
}

// Its errno: 0, as before an "errno = 0; call; test", or the sentinel, in
// turn; the turn moves by one every 32 calls, so that every set of flags
// meets both within 64.
int caller_errno(std::uint64_t j) {
  return (j + j / (1u << scalbf_util::kExceptions.size())) % 2 == 0 ? kErrnoSentinel : 0;
}

std::string describe(float operand) {
  char text[24];
  std::snprintf(text, sizeof text, " (%a)", static_cast<double>(operand));
  return bit_pattern((operand)) + text;
}

std::string describe_operands(float x, float fn, std::string_view direction) {
  return "mismatch: x=" + describe(x) + " fn=" + describe(fn) + " " + std::string(direction);
}

// Names joined as a mismatch line lists them: "result, missing invalid".
void add_name(std::string& names, std::string_view name) {
  if (!names.empty()) names += ", ";
  names += name;
}

// The checks that a call's outcome failed, as its mismatch line names them:
// "result" where its bits are not the expected ones (or not a quiet NaN
// where one is due), for each flag that differs "missing F" or "spurious F",
// or "caller's F lowered" where F was raised before the call and is not
// after it, and for each part of the control state that the call left
// changed "P changed" (scalbf_util::control_changes).
std::string failed_checks(const Expected& expected, const scalbf_util::Observed& observed,
                          ControlWord caller, ControlWord left, int raised_before = 0) {
  std::string names;
  if (!matches({expected.nan, expected.bits, observed.exceptions}, observed))
    add_name(names, "result");
  for (const scalbf_util::Exception& exception : scalbf_util::kExceptions) {
    if (((expected.exceptions ^ observed.exceptions) & exception.flag) == 0) continue;
    const std::string name(exception.name);
    if ((observed.exceptions & exception.flag) != 0)
      add_name(names, "spurious " + name);
    else if ((raised_before & exception.flag) != 0)
      add_name(names, "caller's " + name + " lowered");
    else
      add_name(names, "missing " + name);
  }
  if (left != caller) add_name(names, scalbf_util::control_changes(caller, left));
  return names;
}

// " with control 0x...": a control state, as a mismatch line shows the
// caller's and the one a call left where they differ.
std::string hex_word(ControlWord word) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(word));
  return text;
}
std::string with_control(ControlWord word) { return " with control 0x" + hex_word(word); }

// The checks of a call-sweep call: the calls into the math library that it
// must make, each a bit of what failed_call_checks returns.
enum CallCheck : unsigned {
  kRintfCalls = 1u << 0,     // rintf once where the model calls it, else never
  kRintfArgument = 1u << 1,  // rintf(fn)
  kScalbnfCalls = 1u << 2,   // scalbnf once where the model calls it, else never
  kScalbnfX = 1u << 3,       // scalbnf(x, n)
  kScalbnfN = 1u << 4,       // with the model's n
  kScalbnfOrder = 1u << 5,   // after every rintf
};
constexpr std::array<std::pair<CallCheck, std::string_view>, 6> kCallCheckNames{{
    {kRintfCalls, "rintf calls"},
    {kRintfArgument, "rintf argument"},
    {kScalbnfCalls, "scalbnf calls"},
    {kScalbnfX, "scalbnf x"},
    {kScalbnfN, "scalbnf n"},
    {kScalbnfOrder, "scalbnf before rintf"},
}};

unsigned failed_call_checks(const ExpectedCalls& expected, const CallLog& log, float x, float fn) {
  unsigned failed = 0;
  if (log.rintf_calls != (expected.rintf ? 1 : 0))
    failed |= kRintfCalls;
  else if (expected.rintf && log.rintf_argument != to_bits(fn))
    failed |= kRintfArgument;
  if (log.scaling_calls() != (expected.scalbnf_n ? 1 : 0)) {
    failed |= kScalbnfCalls;
  } else if (expected.scalbnf_n) {
    if (log.scalbnf_x != to_bits(x)) failed |= kScalbnfX;
    if (log.scalbnf_n != *expected.scalbnf_n) failed |= kScalbnfN;
    if (log.rintf_calls_before_scalbnf != log.rintf_calls) failed |= kScalbnfOrder;
  }
  return failed;
}

std::string call_check_names(unsigned failed) {
  std::string names;
  for (const auto& [check, name] : kCallCheckNames)
    if ((failed & check) != 0) add_name(names, name);
  return names;
}

// What a stretch of calls found: every mismatch counted, the first kept as
// they are printed.
struct Findings {
  std::uint64_t failed = 0;
  std::vector<std::string> first{};
  // Where every call of a part failed for one cause that names none of
  // them: that cause, as each call's mismatch line gives it.
  std::string whole_part{};
  // Whether a call was found to leave the control state changed.
  bool control_changed = false;

  // describe() gives the mismatch's text, made only for those kept.
  template <typename Describe>
  void add(Describe&& describe) {
    if (failed++ < kMismatchesShown) first.push_back(describe());
  }
  // Those of the calls after these.
  void add(const Findings& after) {
    for (const std::string& text : after.first)
      if (first.size() < kMismatchesShown) first.push_back(text);
    failed += after.failed;
    control_changed |= after.control_changed;
  }
};

// The call this worker thread is making, shown in its CallProgress.
class CallMark {
 public:
  void attach(CallProgress& progress) { progress_ = &progress; }
  void take(std::uint64_t chunk_index, std::uint64_t chunk_first) {
    chunk_first_ = chunk_first;
    progress_->position.store(0, std::memory_order_relaxed);
    progress_->chunk.store(static_cast<std::uint32_t>(chunk_index), std::memory_order_relaxed);
  }
  void idle() const { progress_->chunk.store(CallProgress::kIdle, std::memory_order_relaxed); }
  // Before call `call` of the plan is made, again with flags raised or not.
  void at(std::uint64_t call, bool again = false) const {
    progress_->position.store(static_cast<std::uint32_t>((call - chunk_first_) << 1 | again),
                              std::memory_order_relaxed);
  }

 private:
  CallProgress* progress_ = nullptr;
  std::uint64_t chunk_first_ = 0;
};
thread_local CallMark call_mark;

class Checker {
 public:
  Checker(const Plan& plan, std::uint64_t first, std::uint64_t end, Routine routine,
          bool call_sweep, Routine witness, CheckObserver& observer)
      : plan_(plan), first_(first), end_(end), routine_(routine), call_sweep_(call_sweep),
        witness_(witness), observer_(observer) {}

  void run(unsigned threads) {
    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this, i] { work(i); });
  }

 private:
  std::uint64_t chunks() const { return (end_ - first_ + kChunkCalls - 1) / kChunkCalls; }

  void work(unsigned worker) {
    // Before any chunk: a worker may find none left to take.
    call_mark.attach(observer_.progress(worker));
    for (;;) {
      const std::uint64_t chunk = next_chunk_++;
      if (chunk >= chunks()) break;
      const std::uint64_t first = first_ + chunk * kChunkCalls;
      const std::uint64_t end = std::min(end_, first + kChunkCalls);
      observer_.taken(first, end);
      call_mark.take(chunk, first);
      std::uint64_t failed = 0;
      std::vector<std::string> shown;
      // A chunk may span the end of a line.
      for (std::uint64_t call = first; call < end;) {
        const Line& line = plan_.line_of(call);
        const std::uint64_t stop = std::min(end, line.first + line.calls);
        const std::uint64_t from = call - line.first, to = stop - line.first;
        Findings findings = line.sweep == Sweep::call ? check_calls_made(line, from, to)
                                                      : check_part(line, from, to);
        // A part that fails as a whole has no description of its own: each
        // call is described, so that a record lists every mismatch it counts,
        // up to the first shown.
        if (!findings.whole_part.empty())
          for (std::uint64_t i = from; i < to && findings.first.size() < kMismatchesShown; ++i) {
            const auto [x, fn] = plan_.operands(line, i);
            findings.first.push_back(describe_operands(x, fn, line.direction.name) + ": " +
                                     findings.whole_part);
          }
        failed += findings.failed;
        keep_shown(findings, shown);
        call = stop;
      }
      observer_.checked(first, end, failed, std::move(shown));
    }
    call_mark.idle();
  }

  // Calls [first, end) of a line, in its rounding direction.  They count as
  // failed, all of them, if their operands do not reach the callee intact.
  // The model of the line's outcomes is built once here, for that direction:
  // it computes in integers and reads nothing of the floating-point unit.
  Findings check_part(const Line& line, std::uint64_t first, std::uint64_t end) const {
    const scalbf_util::ScopedRounding rounding(line.direction.mode);
    const std::uint32_t fixed = to_bits(line.fixed);
    const int mode = line.direction.mode;
    switch (line.sweep) {
      case Sweep::exponent:
        return check_modelled_part<Sweep::exponent>(line, first, end, FixedXModel(fixed, mode));
      case Sweep::value:
        return check_modelled_part<Sweep::value>(line, first, end, FixedFnModel(fixed, mode));
      case Sweep::cross:
        return check_modelled_part<Sweep::cross>(line, first, end, FixedXModel(fixed, mode));
      case Sweep::call: break;  // check_calls_made's
    }
    std::abort();
  }

  template <Sweep kSweep, typename Model>
  Findings check_modelled_part(const Line& line, std::uint64_t first, std::uint64_t end,
                               const Model& model) const {
    if (!operands_arrive_intact<kSweep>(line, first, end, model))
      return {.failed = end - first, .whole_part = "its operands did not arrive intact"};
#if defined(__x86_64__)
    std::feclearexcept(scalbf_util::kAllExceptions);  // the x87 status word too
    Findings findings =
        check_outcomes<kSweep>(FastFlags{}, line, first, end, model, routine_);
    FastFlags{}.clear();
    // A flag raised in the x87 unit (glibc's feraiseexcept does that for
    // some) escapes MXCSR but not fetestexcept: if any was, check these
    // calls again through <cfenv>, which reads both.
    if (std::fetestexcept(scalbf_util::kAllExceptions) != 0)
      findings = check_outcomes<kSweep>(FenvFlags{}, line, first, end, model, routine_);
    return findings;
#else
    return check_outcomes<kSweep>(FastFlags{}, line, first, end, model, routine_);
#endif
  }

  // Hands a sample of these calls to the witness, which has the routine's
  // type and records what it receives, through check_outcomes exactly as
  // they go to the routine:
  // the first few, and for a line over bit patterns the first few past the
  // start of each NaN class of the swept operand (either sign, quiet bit
  // clear or set).  Whether each operand arrived as planned.
  template <Sweep kSweep, typename Model>
  bool operands_arrive_intact(const Line& line, std::uint64_t first, std::uint64_t end,
                              const Model& model) const {
    constexpr std::uint64_t kRun = 8;
    constexpr std::uint64_t kNaNClassStarts[] = {0x7F80'0001, 0x7FC0'0000, 0xFF80'0001,
                                                 0xFFC0'0000};
    static_assert(kRun <= SCALBF_WITNESS_CAPACITY);
    bool intact = true;
    const auto witness_run = [&](std::uint64_t from) {
      if (from < first || from >= end) return;
      const std::uint64_t to = std::min(end, from + kRun);
      check_outcomes<kSweep>(FastFlags{}, line, from, to, model, witness_, false);
      std::array<scalbf_witness_call, kRun> received;
      const std::size_t count = scalbf_witness_take(received.data(), received.size());
      for (std::uint64_t i = from; i < to; ++i) {
        const auto [x, fn] = plan_.operands(line, i);
        const scalbf_witness_call planned{to_bits(x), to_bits(fn)};
        const std::size_t k = i - from;
        if (k < count && received[k].x == planned.x && received[k].fn == planned.fn) continue;
        intact = false;
        report_altered(planned, k < count ? received[k] : scalbf_witness_call{0, 0}, k < count);
      }
    };
    witness_run(first);
    if (line.sweep != Sweep::cross)
      for (std::uint64_t start : kNaNClassStarts) {
        // The call at or after the class's first pattern, on a line whose
        // patterns start at first_pattern.
        const std::uint64_t stride = plan_.lists().stride;
        if (start >= line.first_pattern)
          witness_run((start - line.first_pattern + stride - 1) / stride);
      }
    return intact;
  }

  void report_altered(scalbf_witness_call planned, scalbf_witness_call got, bool arrived) const {
    if (altered_shown_++ >= kMismatchesShown) return;
    if (arrived)
      observer_.note("operands altered on the way: x=" + bit_pattern(planned.x) +
                     " fn=" + bit_pattern(planned.fn) + " arrived as x=" + bit_pattern(got.x) +
                     " fn=" + bit_pattern(got.fn));
    else
      observer_.note("operands never arrived: x=" + bit_pattern(planned.x) +
                     " fn=" + bit_pattern(planned.fn));
  }

  // Each call's result, flags and control state are kept, and compared with
  // the model's outcome and the caller's state while the next call is made:
  // reading what stmxcsr stored at once would wait for the store, and every
  // call after it with it.  The model's outcome of a call is computed just
  // before it, in integers, which no control state a call left can change.
  // Mismatches are described at the end of their block, in the caller's
  // state, whatever the calls left.  The calls made again with flags raised
  // are left out for the witness, which must see the sample's calls alone.
  template <Sweep kSweep, typename Flags, typename Model>
  Findings check_outcomes(const Flags& flags, const Line& line, std::uint64_t first,
                          std::uint64_t end, const Model& model, Routine routine,
                          bool with_raised_flags = true) const {
    const auto operands = plan_.operands_of<kSweep>(line);
    const ControlWord caller = flags.caller_control();
    const CallMark& mark = call_mark;
    Findings findings;
    std::array<Expected, kBlockCalls> expected;
    std::array<float, kBlockCalls> results;
    std::array<typename Flags::Reading, kBlockCalls> readings;
    std::array<bool, kBlockCalls> failed;  // counted once, however it fails
    for (std::uint64_t block = first; block < end; block += kBlockCalls) {
      const auto count = static_cast<std::size_t>(std::min(kBlockCalls, end - block));
      bool any_failed = false;
      const auto compare = [&](std::size_t k) {
        failed[k] = !matches(expected[k], {results[k], flags.compared(readings[k])});
        any_failed |= failed[k];
      };
      // Flags cleared before each call and read after it: a flag that one
      // call wrongly raises or fails to raise cannot hide behind another's.
      for (std::size_t k = 0; k < count; ++k) {
        const auto [x, fn] = operands(block + k);
        // Settled, so that none of the model's arithmetic is left for the
        // call's flags to take in.
        expected[k] = model(to_bits(kSweep == Sweep::value ? x : fn));
        settle(expected[k]);
        mark.at(line.first + block + k);
        flags.clear();
        results[k] = routine(x, fn);
        flags.store(readings[k]);
        if (k > 0) compare(k - 1);
      }
      compare(count - 1);
      // What a call of the block left in a part of the state read once a
      // block: the call that did it is looked for by making the block's
      // calls again with the whole state read after each; where none does it
      // again (the routine changed the state only on calls of its past), the
      // last call of the block, after which the state was read, fails for it.
      std::string unattributed;
      if (const ControlWord rest = flags.rest_left(); rest != caller) [[unlikely]] {
        flags.restore();
        const Findings again = check_outcomes<kSweep>(FenvFlags{}, line, block, block + count,
                                                      model, routine, with_raised_flags);
        if (again.control_changed) {
          findings.add(again);
          continue;
        }
        unattributed = scalbf_util::control_changes(caller, rest) + ": the control state 0x" +
                       hex_word(caller) + " was left as 0x" + hex_word(rest) +
                       " by one of calls [" + std::to_string(block) + ", " +
                       std::to_string(block + count) + ") of the line, read after the last, " +
                       "and by none of them when they were made again";
        any_failed = true;
      }
      if (any_failed) [[unlikely]] {
        flags.restore();
        for (std::size_t k = 0; k < count; ++k) {
          const bool blamed = k + 1 == count && !unattributed.empty();
          if (!failed[k] && !blamed) continue;
          findings.control_changed |= !flags.control_kept(readings[k]);
          findings.add([&] {
            const auto [x, fn] = operands(block + k);
            std::string text = describe_operands(x, fn, line.direction.name) + ": ";
            if (failed[k]) {
              const scalbf_util::Observed observed{results[k], Flags::raised(readings[k])};
              const ControlWord left = flags.control(readings[k]);
              const bool changed = left != caller;
              text += failed_checks(expected[k], observed, caller, left) + ": expected " +
                      describe(expected[k]) + (changed ? with_control(caller) : "") + ", got " +
                      describe(observed) + (changed ? with_control(left) : "");
              if (blamed) text += "; and ";
            }
            return blamed ? text + unattributed : text;
          });
          failed[k] = true;
        }
      }
      if (with_raised_flags) check_with_flags_raised(flags, line, operands, block, count, expected,
                                                     failed, findings);
    }
    return findings;
  }

  // The calls of a block at every kRaisedFlagsInterval-th call of the line,
  // made again with flags already raised and errno set (caller_flags,
  // caller_errno), each starting from the caller's whole control state.
  // What each must give is worked out first, then the calls are made one
  // after another with their readings kept, and compared after the last, so
  // that no call waits for the reading of the one before it.  A call that
  // failed already is not made again.
  template <typename Flags, typename Operands>
  void check_with_flags_raised(const Flags& flags, const Line& line, const Operands& operands,
                               std::uint64_t block, std::size_t count,
                               const std::array<Expected, kBlockCalls>& expected,
                               const std::array<bool, kBlockCalls>& failed,
                               Findings& findings) const {
    struct Remade {
      std::uint64_t i;
      float x, fn;
      int before, errno_before, errno_expected, errno_after;
      Expected expected;
      float result;
      typename Flags::WholeReading reading;
    };
    std::array<Remade, kBlockCalls / kRaisedFlagsInterval + 1> remade;
    std::size_t made = 0;
    const std::uint64_t first =
        (block + kRaisedFlagsInterval - 1) / kRaisedFlagsInterval * kRaisedFlagsInterval;
    for (std::uint64_t i = first; i < block + count; i += kRaisedFlagsInterval) {
      if (failed[i - block]) continue;
      Remade& call = remade[made++];
      call.i = i;
      std::tie(call.x, call.fn) = operands(i);
      const std::uint64_t j = i / kRaisedFlagsInterval;
      call.before = caller_flags(j);
      call.errno_before = caller_errno(j);
      call.expected = expected[i - block];
      call.expected.exceptions |= call.before;
      // errno as scalbnf itself leaves it, where the routine hands over to it.
      call.errno_expected = call.errno_before;
      if (const ExpectedCalls calls = expected_calls(call.x, call.fn); calls.scalbnf_n) {
        errno = call.errno_before;
        settle(scalbnf(call.x, *calls.scalbnf_n));
        call.errno_expected = errno;
      }
    }
    for (std::size_t r = 0; r < made; ++r) {
      Remade& call = remade[r];
      flags.restore();
      flags.raise(call.before);
      errno = call.errno_before;
      call_mark.at(line.first + call.i, true);
      call.result = routine_(call.x, call.fn);
      flags.store_whole(call.reading);
      call.errno_after = errno;
    }
    flags.restore();
    const ControlWord caller = flags.caller_control();
    for (std::size_t r = 0; r < made; ++r) {
      const Remade& call = remade[r];
      const scalbf_util::Observed observed{call.result, Flags::raised(call.reading)};
      const ControlWord left = flags.whole_control(call.reading);
      if (!matches(call.expected, observed) || call.errno_after != call.errno_expected ||
          left != caller) [[unlikely]]
        findings.add([&] {
          std::string checks = failed_checks(call.expected, observed, caller, left, call.before);
          if (call.errno_after != call.errno_expected) add_name(checks, "errno");
          return describe_operands(call.x, call.fn, line.direction.name) + ", called with [" +
                 exception_names(call.before) + "] raised and errno " +
                 std::to_string(call.errno_before) + ": " + checks + ": expected " +
                 describe(call.expected) + " and errno " + std::to_string(call.errno_expected) +
                 (left != caller ? with_control(caller) : "") + ", got " + describe(observed) +
                 " and errno " + std::to_string(call.errno_after) +
                 (left != caller ? with_control(left) : "");
        });
    }
  }

  // Calls [first, end) of a call-sweep line: the routine's calls into the
  // math library against the model of them, and the control state each
  // leaves, which is set back where it changed.  None where the calls
  // cannot be seen.
  Findings check_calls_made(const Line& line, std::uint64_t first, std::uint64_t end) const {
    if (!call_sweep_) return {};
    const scalbf_util::ScopedRounding rounding(line.direction.mode);
    const ControlWord caller = scalbf_util::control_word();
    Findings findings;
    CallLog& log = call_log;
    for (std::uint64_t i = first; i < end; ++i) {
      // Named, not bound: the description below captures them.
      const std::pair<float, float> call = plan_.operands(line, i);
      const float x = call.first, fn = call.second;
      call_mark.at(line.first + i);
      log = {.active = true};
      routine_(x, fn);
      log.active = false;
      const ControlWord left = scalbf_util::control_word();
      if (left != caller) [[unlikely]]
        scalbf_util::set_control_word(caller);
      const ExpectedCalls expected = expected_calls(x, fn);
      if (const unsigned failed = failed_call_checks(expected, log, x, fn);
          failed != 0 || left != caller) [[unlikely]]
        findings.add([&] {
          std::string checks = call_check_names(failed);
          if (left != caller) add_name(checks, scalbf_util::control_changes(caller, left));
          return describe_calls(x, fn, line.direction.name, checks, expected, log) +
                 (left != caller ? ", and left control 0x" + hex_word(left) + " of the caller's 0x" +
                                       hex_word(caller)
                                 : "");
        });
    }
    return findings;
  }

  static std::string describe_calls(float x, float fn, std::string_view direction,
                                    const std::string& checks, const ExpectedCalls& expected,
                                    const CallLog& log) {
    std::string wanted = expected.rintf ? "rintf(" + bit_pattern((fn)) + ")" : "no call";
    if (expected.scalbnf_n)
      wanted +=
          " then scalbnf(" + bit_pattern((x)) + ", " + std::to_string(*expected.scalbnf_n) + ")";
    std::string made = std::to_string(log.rintf_calls) + " rintf";
    if (log.rintf_calls > 0) made += " (last " + bit_pattern(log.rintf_argument) + ")";
    made += ", " + std::to_string(log.scaling_calls()) + " scalbnf";
    if (log.scaling_calls() > 0)
      made += " (last " + bit_pattern(log.scalbnf_x) + ", " + std::to_string(log.scalbnf_n) + " after " +
              std::to_string(log.rintf_calls_before_scalbnf) + " rintf)";
    return describe_operands(x, fn, direction) + ": " + checks + ": calls expected " + wanted +
           ", made " + made;
  }

  // The descriptions of findings that are among the run's first
  // kMismatchesShown mismatches, added to shown.
  void keep_shown(const Findings& findings, std::vector<std::string>& shown) {
    if (findings.failed == 0) return;
    const std::uint64_t before = failed_.fetch_add(findings.failed);
    for (std::uint64_t i = before; i < kMismatchesShown && i - before < findings.first.size(); ++i)
      shown.push_back(findings.first[i - before]);
  }

  const Plan& plan_;
  const std::uint64_t first_, end_;
  const Routine routine_;
  const bool call_sweep_;  // whether the call sweep's calls are made and checked
  const Routine witness_;  // records the operands it receives: operand_witness.h
  CheckObserver& observer_;
  std::atomic<std::uint64_t> next_chunk_ = 0, failed_ = 0;
  mutable std::atomic<std::uint64_t> altered_shown_ = 0;
};

}  // namespace

void run_checks(const Plan& plan, std::uint64_t first, std::uint64_t end, Routine routine,
                bool call_sweep, Routine witness, unsigned threads, CheckObserver& observer) {
  Checker(plan, first, end, routine, call_sweep, witness, observer).run(threads);
}

}  // namespace scalbf_exhaustive
