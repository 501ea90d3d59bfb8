// The verifier's run, from its command line to its last line: options, the
// routine under test, the plan and the shard, the checks on worker threads,
// the record.
#include "verifier.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "merge.h"
#include "options.h"
#include "plan.h"
#include "record.h"
#include "unseen_calls.h"

namespace scalbf_exhaustive {
namespace {

constexpr int kUsageStatus = 2;
// Every call checked matched, but the call sweep could not be run.
constexpr int kCallSweepNotRunStatus = 3;

// The CPUs this process may run on: its affinity mask, as taskset, cgroups
// and batch schedulers set it; at least 1.
unsigned available_cpus() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// SIGINT and SIGTERM, blocked in every thread started while this lives,
// and taken by a thread of its own, which asks the run to stop.
class StopOnSignal {
 public:
  StopOnSignal() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &saved_);
    watcher_ = std::jthread([this](const std::stop_token& done) {
      const timespec interval{0, 100'000'000};
      while (!done.stop_requested()) {
        const int taken = sigtimedwait(&signals_, nullptr, &interval);
        if (taken > 0) {
          signal_ = taken;
          stop_ = true;
          return;
        }
      }
    });
  }
  ~StopOnSignal() {
    watcher_ = {};
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  const std::atomic<bool>& stop() const { return stop_; }
  int signal() const { return signal_; }

 private:
  sigset_t signals_, saved_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> signal_ = 0;
  std::jthread watcher_;
};

// The __ieee754_scalbf that the shared object at path defines itself, or
// why there is none.
std::variant<Routine, std::string> load_routine(const std::string& path) {
  // A name without a slash would be looked for in the loader's path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::string("cannot load --library: ") + dlerror();
  void* routine = dlsym(library, "__ieee754_scalbf");
  Dl_info info{};
  if (routine == nullptr || dladdr(routine, &info) == 0 || info.dli_fname == nullptr)
    return "--library " + path + " exports no __ieee754_scalbf";
  // dlsym looks in the libraries it needs too.
  char* found = realpath(info.dli_fname, nullptr);
  char* wanted = realpath(file.c_str(), nullptr);
  const bool own = found != nullptr && wanted != nullptr && std::string_view(found) == wanted;
  std::free(found);
  std::free(wanted);
  if (!own)
    return "--library " + path + " exports no __ieee754_scalbf of its own (" + info.dli_fname +
           " does)";
  return reinterpret_cast<Routine>(routine);
}

void print_plan(const Plan& plan, std::uint64_t shard, std::uint64_t first, std::uint64_t end,
                unsigned threads) {
  const PlanLists& lists = plan.lists();
  const std::string stride =
      lists.stride > 1 ? " (stride " + std::to_string(lists.stride) + ")" : "";
  const std::string patterns = "every bit pattern" + stride;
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
  std::printf("%llu calls on %u threads\n", static_cast<unsigned long long>(end - first), threads);
  std::fflush(stdout);
}

// The most a record can take: the one of this run with the largest counts
// and every mismatch shown at its longest, with room to spare.
std::size_t record_reservation(const Plan& plan, const RunIdentity& identity) {
  constexpr std::size_t kLongestMismatch = 512;
  ShardResult largest{.passed = UINT64_MAX, .failed = UINT64_MAX};
  largest.first_mismatches.assign(kMismatchesShown, std::string(kLongestMismatch, 'x'));
  return record_text(plan, identity, largest).size() + 4096;
}

}  // namespace

int run_verifier(std::span<char* const> args, Routine routine, Routine witness) {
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
  if (!options.library.empty()) {
    const auto loaded = load_routine(options.library);
    if (const auto* problem = std::get_if<std::string>(&loaded)) {
      std::fprintf(stderr, "scalbf-exhaustive: %s\n", problem->c_str());
      return kUsageStatus;
    }
    routine = std::get<Routine>(loaded);
  }

  // The result sweeps run whether or not the routine's calls can be seen.
  const bool call_sweep_left_out = leave_out_unseen_calls(options.lists, routine);
  const PlanLists& lists = options.lists;
  constexpr const char* kCallSweepNotRun =
      "call sweep: not run: the routine's calls cannot be seen";
  if (call_sweep_left_out && lists.exponent_xs.empty() && lists.value_fns.empty() &&
      lists.cross_xs.empty()) {
    std::printf("%s\n0 passed, 0 failed\n", kCallSweepNotRun);
    return kCallSweepNotRunStatus;
  }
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
  // What ran, and the record's place, settled before the first call.
  const RunIdentity identity = identify_run(reinterpret_cast<const void*>(routine));
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write instead
  std::optional<RecordFile> record;
  if (!options.record.empty()) {
    record.emplace(options.record, record_reservation(plan, identity));
    if (!record->error().empty()) {
      std::fprintf(stderr, "scalbf-exhaustive: %s\n", record->error().c_str());
      return kUsageStatus;
    }
  }

  // From the plan's lines on, a signal stops the run.
  RunOutcome outcome;
  int stop_signal = 0;
  const auto start = std::chrono::system_clock::now();
  {
    const StopOnSignal stopper;
    print_plan(plan, options.shard, first, end, threads);
    outcome = run_checks(plan, first, end, routine, witness, threads, stopper.stop());
    stop_signal = stopper.signal();
  }
  const double rate = static_cast<double>(outcome.checked) / outcome.seconds;
  std::printf("checked %llu calls in %.1f s on %u threads: %.3g calls/s, %.3g per thread\n",
              static_cast<unsigned long long>(outcome.checked), outcome.seconds, threads, rate,
              rate / threads);
  if (outcome.failed > kMismatchesShown)
    std::printf("the first %llu of %llu mismatches are shown\n",
                static_cast<unsigned long long>(kMismatchesShown),
                static_cast<unsigned long long>(outcome.failed));
  if (outcome.stopped) {
    if (record) record->discard();
    std::printf("interrupted after %llu calls%s\n",
                static_cast<unsigned long long>(outcome.checked),
                record ? ": no record written" : "");
    return 128 + stop_signal;
  }
  if (record) {
    const ShardResult result{.index = options.shard,
                             .first = first,
                             .end = end,
                             .threads = threads,
                             .start = start,
                             .end_time = std::chrono::system_clock::now(),
                             .seconds = outcome.seconds,
                             .passed = outcome.checked - outcome.failed,
                             .failed = outcome.failed,
                             .first_mismatches = outcome.first_mismatches};
    const std::string text = record_text(plan, identity, result);
    if (const std::string error = record->commit(text); !error.empty()) {
      // The shard's work survives in its log.
      std::fprintf(stderr, "scalbf-exhaustive: %s; the record follows\n%s", error.c_str(),
                   text.c_str());
      return kUsageStatus;
    }
  }
  if (call_sweep_left_out) std::printf("%s\n", kCallSweepNotRun);
  std::printf("%llu passed, %llu failed\n",
              static_cast<unsigned long long>(outcome.checked - outcome.failed),
              static_cast<unsigned long long>(outcome.failed));
  if (outcome.failed != 0) return 1;
  return call_sweep_left_out ? kCallSweepNotRunStatus : 0;
}

}  // namespace scalbf_exhaustive
