// The verifier's run, from its command line to its last line: options, the
// plan and the shard, the checks in a supervised process of their own
// (supervise.h), the record.
#include "verifier.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "binary32_text.h"
#include "merge.h"
#include "options.h"
#include "plan.h"
#include "record.h"
#include "supervise.h"

namespace scalbf_exhaustive {
namespace {

constexpr int kUsageStatus = 2;
// Every call checked matched, but the call sweep's calls were not made.
constexpr int kCallSweepNotRunStatus = 3;
// The code under test crashed, aborted, ended its process, hung or wrote to
// standard output: the run proves nothing.
constexpr int kCodeUnderTestStatus = 4;
constexpr const char* kCallSweepNotRun = "call sweep: not run: the routine's calls cannot be seen";

// The calls of call-sweep lines among the plan's calls [first, end).
std::uint64_t call_sweep_calls(const Plan& plan, std::uint64_t first, std::uint64_t end) {
  std::uint64_t calls = 0;
  for (const Line& line : plan.lines())
    if (line.sweep == Sweep::call)
      calls += std::min(end, line.first + line.calls) -
               std::min(end, std::max(first, line.first));
  return calls;
}

// The CPUs this process may run on: its affinity mask, as taskset, cgroups
// and batch schedulers set it; at least 1.
unsigned available_cpus() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// "1 thread", "2 threads".
std::string threads_text(unsigned threads) {
  return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

void print_plan(const Plan& plan, std::uint64_t shard, std::uint64_t first, std::uint64_t end,
                unsigned threads) {
  const PlanLists& lists = plan.lists();
  const std::string stride =
      lists.stride > 1 ? " (stride " + std::to_string(lists.stride) + ")" : "";
  std::string patterns = "every bit pattern";
  if (lists.swept != kEveryPattern) {
    patterns = "the bit patterns";
    for (const PatternRange& range : lists.swept)
      patterns += (patterns.back() == 's' ? " " : ", ") + scalbf_util::bit_pattern(range.first) +
                  ".." + scalbf_util::bit_pattern(range.last);
  }
  patterns += stride;
  const std::size_t directions = lists.directions.size();
  if (!lists.exponent_xs.empty())
    std::printf("exponent sweep: fn over %s, for %zu x values in %zu rounding directions\n",
                patterns.c_str(), lists.exponent_xs.size(), directions);
  if (!lists.value_fns.empty())
    std::printf("value sweep: x over %s, for %zu fn values in %zu rounding directions\n",
                patterns.c_str(), lists.value_fns.size(), directions);
  if (!lists.call_xs.empty())
    std::printf("call sweep: fn over %s, for %zu x values in %zu rounding directions\n",
                patterns.c_str(), lists.call_xs.size(), directions);
  if (!lists.cross_xs.empty())
    std::printf("cross sweep: fn over every whole number of +-302..64999%s, for %zu x values in "
                "%zu rounding directions\n",
                stride.c_str(), lists.cross_xs.size(), directions);
  if (plan.shards() > 1)
    std::printf("shard %llu/%llu: calls [%llu, %llu) of %llu, ",
                static_cast<unsigned long long>(shard),
                static_cast<unsigned long long>(plan.shards()),
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(end),
                static_cast<unsigned long long>(plan.calls()));
  std::printf("%llu calls on %s\n", static_cast<unsigned long long>(end - first),
              threads_text(threads).c_str());
  std::fflush(stdout);
}

// The most a record can take: the one of this run with the largest counts
// and every mismatch shown at its longest, with room to spare.
std::size_t record_reservation(const Plan& plan, const RunIdentity& identity,
                               const std::string& submission) {
  constexpr std::size_t kLongestMismatch = 512;
  ShardResult largest{.passed = UINT64_MAX, .failed = UINT64_MAX, .submission = submission};
  largest.first_mismatches.assign(kMismatchesShown, std::string(kLongestMismatch, 'x'));
  return record_text(plan, identity, largest).size() + 4096;
}

// The last line of a run that did not check every call: stopped by a
// signal, or by what the code under test did.
int report_end(const RunOutcome& outcome, bool had_record) {
  const char* no_record = had_record ? ": no record written" : "";
  if (outcome.stop_signal != 0) {
    std::printf("interrupted after %llu calls%s\n",
                static_cast<unsigned long long>(outcome.checked), no_record);
    return 128 + outcome.stop_signal;
  }
  std::printf("stopped after %llu calls: %s%s\n", static_cast<unsigned long long>(outcome.checked),
              outcome.fault.c_str(), no_record);
  return kCodeUnderTestStatus;
}

// The shard of options' plan, checked in a supervised process: the exit
// status, or the calls that the call sweep cannot see.  With calls_unseen,
// why they cannot be seen: the shard's call-sweep calls are not made, and
// counted as unchecked.
std::variant<int, CallsUnseen> check_shard(const Options& options, Routine routine,
                                           Routine witness,
                                           const std::optional<std::string>& calls_unseen,
                                           const RecordLock* record_lock) {
  const PlanLists& lists = options.lists;
  const Plan plan(lists, options.shards);
  if (plan.calls() < options.shards) {
    std::fprintf(stderr,
                 "scalbf-exhaustive: invalid shard '%llu/%llu': the plan has %llu calls, "
                 "fewer than its shards\n",
                 static_cast<unsigned long long>(options.shard),
                 static_cast<unsigned long long>(options.shards),
                 static_cast<unsigned long long>(plan.calls()));
    return kUsageStatus;
  }
  const auto [first, end] = plan.shard_calls(options.shard);
  const unsigned cpus = available_cpus();
  unsigned threads = options.threads.value_or(cpus);
  if (threads > cpus) {
    std::fprintf(stderr,
                 "scalbf-exhaustive: --threads=%u: this process may run on %u CPUs; using %u\n",
                 threads, cpus, cpus);
    threads = cpus;
  }
  constexpr std::uint64_t kCallsPerThreadAtLeast = 1 << 18;
  threads = static_cast<unsigned>(
      std::clamp<std::uint64_t>((end - first + kCallsPerThreadAtLeast - 1) / kCallsPerThreadAtLeast,
                                1, threads));

  // The routine runs in a process of its own from here on; a signal stops
  // the run.
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write instead
  Supervisor supervisor({.plan = plan,
                         .first = first,
                         .end = end,
                         .threads = threads,
                         .library = options.library,
                         .routine = routine,
                         .witness = witness,
                         .probe_calls = !calls_unseen && call_sweep_calls(plan, first, end) > 0,
                         .call_sweep = !calls_unseen,
                         .identify = !options.record.empty(),
                         .timeout = options.timeout,
                         .private_descriptors = record_lock != nullptr
                                                    ? std::vector<int>{record_lock->descriptor()}
                                                    : std::vector<int>{}});
  const auto prepared = supervisor.prepare();
  if (const auto* refusal = std::get_if<Refusal>(&prepared)) {
    std::fprintf(stderr, "scalbf-exhaustive: %s\n", refusal->message.c_str());
    return refusal->status;
  }
  if (const auto* unseen = std::get_if<CallsUnseen>(&prepared)) return *unseen;
  if (const auto* outcome = std::get_if<RunOutcome>(&prepared))
    return report_end(*outcome, !options.record.empty());
  // What ran, and the record's place, settled before the first call.
  const RunIdentity& identity = std::get<RunIdentity>(prepared);
  std::optional<RecordFile> record;
  if (!options.record.empty()) {
    record.emplace(options.record, record_reservation(plan, identity, options.submission));
    if (!record->error().empty()) {
      std::fprintf(stderr, "scalbf-exhaustive: %s\n", record->error().c_str());
      return kUsageStatus;
    }
  }

  print_plan(plan, options.shard, first, end, threads);
  const auto start = std::chrono::system_clock::now();
  const RunOutcome outcome = supervisor.check();
  const std::uint64_t unchecked = calls_unseen ? call_sweep_calls(plan, first, end) : 0;
  const double rate = static_cast<double>(outcome.checked) / outcome.seconds;
  std::printf("checked %llu calls in %.1f s on %s: %.3g calls/s, %.3g per thread\n",
              static_cast<unsigned long long>(outcome.checked), outcome.seconds,
              threads_text(threads).c_str(), rate, rate / threads);
  if (outcome.failed > kMismatchesShown)
    std::printf("the first %llu of %llu mismatches are shown\n",
                static_cast<unsigned long long>(kMismatchesShown),
                static_cast<unsigned long long>(outcome.failed));
  if (outcome.stop_signal != 0 || !outcome.fault.empty()) {
    if (record) record->discard();
    return report_end(outcome, record.has_value());
  }
  if (record) {
    const ShardResult result{.index = options.shard,
                             .first = first,
                             .end = end,
                             .threads = threads,
                             .start = start,
                             .end_time = std::chrono::system_clock::now(),
                             .seconds = outcome.seconds,
                             .passed = outcome.checked - outcome.failed - unchecked,
                             .failed = outcome.failed,
                             .unchecked = unchecked,
                             .unchecked_why = unchecked > 0 ? kCallSweepNotRun + (": " + *calls_unseen)
                                                            : "",
                             .first_mismatches = outcome.first_mismatches,
                             .submission = options.submission};
    const std::string text = record_text(plan, identity, result);
    if (const std::string error = record->commit(text); !error.empty()) {
      // The shard's work survives in its log.
      std::fprintf(stderr, "scalbf-exhaustive: %s; the record follows\n%s", error.c_str(),
                   text.c_str());
      return kUsageStatus;
    }
  }
  // The stop signals stay blocked while the record is written: a signal
  // then leaves the whole record, and the run says so.
  if (const int signal = supervisor.take_signal(); signal != 0) {
    std::printf("interrupted after %llu calls%s%s\n",
                static_cast<unsigned long long>(outcome.checked),
                record ? ", every one checked: the record was written to " : "",
                record ? options.record.c_str() : "");
    return 128 + signal;
  }
  if (unchecked > 0) std::printf("%s\n", kCallSweepNotRun);
  std::printf("%s\n", totals_line(outcome.checked - outcome.failed - unchecked, outcome.failed,
                                  unchecked)
                          .c_str());
  if (outcome.failed != 0) return 1;
  return unchecked > 0 ? kCallSweepNotRunStatus : 0;
}

int verify(std::span<char* const> args, Routine routine, Routine witness) {
  if (!args.empty() && std::string_view(args.front()) == "merge") return run_merge(args.subspan(1));
  Options options;
  try {
    options = parse_options(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "scalbf-exhaustive: %s\n", error.what());
    return kUsageStatus;
  }
  if (options.help) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  // A record goes only where a record may be, found out before anything runs.
  if (!options.record.empty())
    if (const std::string problem = record_path_problem(options.record); !problem.empty()) {
      std::fprintf(stderr, "scalbf-exhaustive: %s\n", problem.c_str());
      return kUsageStatus;
    }
  // One run a record path: another run's, until it ends, is refused.
  std::optional<RecordLock> record_lock;
  if (!options.record.empty()) {
    record_lock.emplace(options.record);
    if (!record_lock->error().empty()) {
      std::fprintf(stderr, "scalbf-exhaustive: %s\n", record_lock->error().c_str());
      return kUsageStatus;
    }
  }

  // The result sweeps run whether or not the routine's calls can be seen:
  // where they cannot, the shard is run again, its call-sweep calls left
  // unchecked.
  const RecordLock* lock = record_lock ? &*record_lock : nullptr;
  auto status = check_shard(options, routine, witness, std::nullopt, lock);
  if (const auto* unseen = std::get_if<CallsUnseen>(&status)) {
    std::fprintf(stderr, "scalbf-exhaustive: the call sweep is not run: %s\n", unseen->why.c_str());
    status = check_shard(options, routine, witness, unseen->why, lock);
  }
  return std::get<int>(status);
}

}  // namespace

int run_verifier(std::span<char* const> args, Routine routine, Routine witness) {
  // A plan of lists too long for memory (a --fn range of 2**25 values gives
  // 2**27 lines) fails where it is built: one line, not an abort.  A vector
  // longer than the target's size_t can count is a length error.
  const auto too_large = [] {
    std::fprintf(stderr, "scalbf-exhaustive: out of memory: the plan's lists, or the records, "
                         "take more memory than this process may have\n");
    return kUsageStatus;
  };
  try {
    return verify(args, routine, witness);
  } catch (const std::bad_alloc&) {
    return too_large();
  } catch (const std::length_error&) {
    return too_large();
  }
}

}  // namespace scalbf_exhaustive
