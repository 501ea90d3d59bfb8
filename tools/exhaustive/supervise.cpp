#include "supervise.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "binary32_text.h"
#include "call_log.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "unseen_calls.h"

namespace scalbf_exhaustive {
namespace {

using nlohmann::json;

// Every signal whose default action ends a process and that comes from
// outside it: each stops the run cleanly.  SIGXCPU reaches the checking
// process, which spends the CPU time; it dies of it, and that stops the run
// too.
constexpr std::array kStopSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGPIPE, SIGALRM, SIGTERM, SIGXCPU};

// Waits of the supervisor: short enough to see a signal or a stuck call at
// once, long enough to cost nothing.
constexpr int kTickMilliseconds = 100;
// A supervisor that was itself stopped or starved counts at most this much
// of the gap as awake time.
constexpr double kLongestTick = 1.0;
// Messages of the checking process: a chunk's report with every mismatch
// shown at its longest is a few kilobytes.
constexpr std::size_t kLongestMessage = 1 << 20;
// They are read in batches, at most this often: each worker sends two a
// chunk, and waking for each would take the workers' CPUs from them.
constexpr std::int64_t kBatchNanoseconds = 10'000'000;

std::string describe(float operand) {
  char text[24];
  std::snprintf(text, sizeof text, " (%a)", static_cast<double>(operand));
  return scalbf_util::bit_pattern(operand) + text;
}

std::string describe_call(const Plan& plan, std::uint64_t call) {
  const Line& line = plan.line_of(call);
  const auto [x, fn] = plan.operands(line, call - line.first);
  return "x=" + describe(x) + " fn=" + describe(fn) + " " + std::string(line.direction.name);
}

std::string signal_name(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "signal " + std::to_string(signal);
}

// What a process's end says of the code it ran.
std::string death(int wait_status) {
  if (WIFEXITED(wait_status))
    return "ended the process with exit status " + std::to_string(WEXITSTATUS(wait_status));
  const int signal = WTERMSIG(wait_status);
  switch (signal) {
    case SIGABRT:
      return "aborted (SIGABRT)";
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGTRAP:
    case SIGSYS:
      return "crashed with " + signal_name(signal);
    default:
      return "was killed by " + signal_name(signal);
  }
}

std::string quoted_output(std::string_view text) {
  constexpr std::size_t kShown = 80;
  std::string shown;
  for (const char c : text.substr(0, kShown)) {
    if (c == '\n') shown += "\\n";
    else if (c < ' ' || c > '~') shown += '?';
    else shown += c;
  }
  return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
}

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

json identity_json(const RunIdentity& identity) {
  return {{"library", identity.library}, {"verifier", identity.verifier},
          {"c_library", identity.c_library}, {"loader", identity.loader},
          {"emulator", identity.emulator}, {"host", identity.host}};
}

RunIdentity identity_from_json(const json& fields) {
  return {.library = fields.at("library"),
          .verifier = fields.at("verifier"),
          .c_library = fields.at("c_library"),
          .loader = fields.at("loader"),
          .emulator = fields.at("emulator"),
          .host = fields.at("host")};
}

// A process started to run the code under test: the stop signals are the
// supervisor's (it ends this process with SIGKILL), SIGXCPU ends it, and it
// ends with the supervisor.  Standard output goes to `output`.
void become_checking_process(pid_t supervisor, int output) {
  for (const int signal : kStopSignals)
    if (signal != SIGXCPU) std::signal(signal, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != supervisor) _exit(0);
  dup2(output, STDOUT_FILENO);
  // Whatever the code under test prints reaches the supervisor at once.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// The checking process's ends of its pipes: its reports, one JSON message
// a line, written whole by one thread at a time, and the supervisor's word
// to begin.
class Channel {
 public:
  Channel(int reports, int go) : reports_(reports), go_(go) {}
  void send(const json& message) const {
    const std::string text = message.dump() + "\n";
    const std::lock_guard lock(mutex_);
    for (std::size_t written = 0; written < text.size();) {
      const ssize_t n = write(reports_, text.data() + written, text.size() - written);
      if (n < 0 && errno != EINTR) _exit(0);  // the supervisor is gone
      if (n > 0) written += static_cast<std::size_t>(n);
    }
  }
  void wait_for_go() const {
    char go = 0;
    ssize_t n;
    while ((n = read(go_, &go, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) _exit(0);
  }

 private:
  int reports_, go_;
  mutable std::mutex mutex_;
};

class ChannelObserver final : public CheckObserver {
 public:
  explicit ChannelObserver(const Channel& channel) : channel_(channel) {}
  void taken(std::uint64_t first, std::uint64_t end) override {
    channel_.send({{"taken", {first, end}}});
  }
  void checked(std::uint64_t first, std::uint64_t end, std::uint64_t failed,
               std::vector<std::string> shown) override {
    channel_.send({{"checked", {first, end}}, {"failed", failed}, {"shown", std::move(shown)}});
  }
  void note(std::string line) override { channel_.send({{"note", std::move(line)}}); }

 private:
  const Channel& channel_;
};

[[noreturn]] void run_checking_process(const CheckRequest& request, const Channel& channel) {
  Routine routine = request.routine;
  if (!request.library.empty()) {
    const scalbf_util::ControlWord before = scalbf_util::control_word();
    const auto loaded = load_routine(request.library);
    if (const auto* problem = std::get_if<std::string>(&loaded)) {
      channel.send({{"refused", *problem}, {"status", 2}});
      _exit(0);
    }
    // A constructor that sets the modes of the thread that loads its library
    // (as -ffast-math's start-up code sets flush-to-zero) changes them for
    // every program that loads it.
    if (const scalbf_util::ControlWord after = scalbf_util::control_word(); after != before) {
      channel.send({{"stopped", "the library under test left the floating-point control state "
                                "changed when it was loaded: " +
                                    scalbf_util::control_changes(before, after)}});
      _exit(0);
    }
    routine = std::get<Routine>(loaded);
  }
  forward_to_own_definitions(reinterpret_cast<const void*>(routine));
  if (request.probe_calls) {
    channel.send({{"phase", "probing"}});
    const CallProbe probe = probe_calls(routine);
    if (!probe.fault.empty()) {
      channel.send({{"stopped", probe.fault}});
      _exit(0);
    }
    if (!probe.unseen.empty()) {
      channel.send({{"unseen", probe.unseen}});
      _exit(0);
    }
  }
  // Hashing the files is most of the start-up under an emulator: done only
  // for a record, the one place that names them.
  channel.send({{"phase", "identifying"}});
  const RunIdentity identity =
      request.identify ? identify_run(reinterpret_cast<const void*>(routine)) : RunIdentity{};
  channel.send({{"ready", identity_json(identity)}});
  channel.wait_for_go();
  ChannelObserver observer(channel);
  run_checks(request.plan, request.first, request.end, routine, request.call_sweep,
             request.witness, request.threads, observer);
  std::fflush(stdout);
  channel.send({{"complete", true}});
  _exit(0);
}

// The call a replay is making, in memory shared with the supervisor: its
// place in the chunk, in 32 bits, whose atomics take no lock on any target
// (a lock would be each process's own).
struct ReplaySlot {
  static constexpr std::uint32_t kLoading = UINT32_MAX;
  std::atomic<std::uint32_t> offset{kLoading};
};
static_assert(kChunkCalls < ReplaySlot::kLoading);

// Calls [first, end) made again one by one, each noted before it is made,
// with none of the checks: where the code under test dies or sticks.
[[noreturn]] void run_replay(const CheckRequest& request, std::uint64_t first, std::uint64_t end,
                             ReplaySlot& slot) {
  Routine routine = request.routine;
  if (!request.library.empty()) {
    const auto loaded = load_routine(request.library);
    if (!std::holds_alternative<Routine>(loaded)) _exit(127);
    routine = std::get<Routine>(loaded);
  }
  forward_to_own_definitions(reinterpret_cast<const void*>(routine));
  int mode = -1;
  for (std::uint64_t call = first; call < end; ++call) {
    const Line& line = request.plan.line_of(call);
    if (line.direction.mode != mode) std::fesetround(mode = line.direction.mode);
    // Calls that the checks did not make are not made again.
    if (line.sweep == Sweep::call && !request.call_sweep) continue;
    const auto [x, fn] = request.plan.operands(line, call - line.first);
    slot.offset.store(static_cast<std::uint32_t>(call - first));
    static_cast<void>(routine(x, fn));
  }
  slot.offset.store(static_cast<std::uint32_t>(end - first));
  _exit(0);
}

class Console {
 public:
  Console() : terminal_(isatty(STDERR_FILENO) != 0) {}
  bool terminal() const { return terminal_; }

  void line(const std::string& text) {
    erase_progress();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  void progress(const std::string& text) {
    std::fprintf(stderr, terminal_ ? "\r%s\033[K" : "%s\n", text.c_str());
    progress_shown_ = terminal_;
  }
  void erase_progress() {
    if (progress_shown_) std::fputs("\r\033[K", stderr);
    progress_shown_ = false;
  }

 private:
  const bool terminal_;
  bool progress_shown_ = false;
};

Console& console() {
  static Console instance;
  return instance;
}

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

std::string progress_line(double seconds, std::uint64_t checked, std::uint64_t calls) {
  const auto done = static_cast<double>(checked), all = static_cast<double>(calls);
  const double rate = done / seconds;
  char text[128];
  std::snprintf(text, sizeof text, "progress: %5.1f%% of %.4g calls, %.3g calls/s, %s left",
                100 * done / all, all, rate,
                done > 0 ? duration((all - done) / rate).c_str() : "?");
  return text;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Supervisor::Supervisor(const CheckRequest& request) : request_(request) {
  sigemptyset(&stop_signals_);
  for (const int signal : kStopSignals) sigaddset(&stop_signals_, signal);
  sigprocmask(SIG_BLOCK, &stop_signals_, &saved_mask_);
  signals_ = signalfd(-1, &stop_signals_, SFD_NONBLOCK | SFD_CLOEXEC);
  last_tick_ns_ = now_ns();
  chunk_done_.assign((request.end - request.first + kChunkCalls - 1) / kChunkCalls, false);

  int reports[2], go[2], output[2];
  if (signals_ < 0 || pipe2(reports, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0 ||
      pipe2(output, O_CLOEXEC) != 0) {
    setup_error_ = std::string("cannot start the checking process: ") + std::strerror(errno);
    return;
  }
  std::fflush(nullptr);
  const pid_t supervisor = getpid();
  child_ = fork();
  if (child_ == 0) {
    close(reports[0]);
    close(go[1]);
    close(output[0]);
    become_checking_process(supervisor, output[1]);
    const Channel channel(reports[1], go[0]);
    run_checking_process(request_, channel);
  }
  close(reports[1]);
  close(go[0]);
  close(output[1]);
  reports_ = reports[0];
  go_ = go[1];
  output_ = output[0];
  fcntl(reports_, F_SETFL, O_NONBLOCK);
  fcntl(output_, F_SETFL, O_NONBLOCK);
  if (child_ < 0)
    setup_error_ = std::string("cannot start the checking process: ") + std::strerror(errno);
}

Supervisor::~Supervisor() {
  end_child();
  // A signal that arrived after the run's last line (a SIGPIPE of that
  // line's write, say) has nothing left to stop.
  if (signals_ >= 0) take_signal();
  for (const int fd : {signals_, reports_, go_, output_})
    if (fd >= 0) close(fd);
  sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}

double Supervisor::awake() {
  const std::int64_t now = now_ns();
  awake_seconds_ += std::min(kLongestTick, static_cast<double>(now - last_tick_ns_) * 1e-9);
  last_tick_ns_ = now;
  return awake_seconds_;
}

void Supervisor::end_child() {
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

int Supervisor::take_signal() {
  signalfd_siginfo info{};
  while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    if (signal_ == 0) signal_ = static_cast<int>(info.ssi_signo);
  return signal_;
}

void Supervisor::read_output() {
  if (output_closed_) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(output_, buffer, sizeof buffer)) > 0)
    output_text_.append(buffer, static_cast<std::size_t>(n));
  // Closed by the checking process: nothing more to watch there.
  if (n == 0) output_closed_ = true;
}

void Supervisor::poll_once(int milliseconds) {
  // Reports are waited for only once a batch's time has passed since the
  // last were read; signals and output at once.
  const std::int64_t since_read = now_ns() - last_read_ns_;
  const bool take_reports = !reports_closed_ && since_read >= kBatchNanoseconds;
  if (!take_reports && !reports_closed_)
    milliseconds = std::min<int>(milliseconds,
                                 static_cast<int>((kBatchNanoseconds - since_read) / 1'000'000) + 1);
  std::array<pollfd, 3> fds{{{signals_, POLLIN, 0},
                             {take_reports ? reports_ : -1, POLLIN, 0},
                             {output_closed_ ? -1 : output_, POLLIN, 0}}};
  if (poll(fds.data(), fds.size(), milliseconds) < 0 && errno != EINTR) {
    protocol_error_ = std::string("poll: ") + std::strerror(errno);
    return;
  }
  take_signal();
  read_output();
  if (fds[1].revents == 0) return;
  last_read_ns_ = now_ns();
  char buffer[1 << 16];
  ssize_t n;
  while ((n = read(reports_, buffer, sizeof buffer)) > 0)
    pending_.append(buffer, static_cast<std::size_t>(n));
  if (n == 0) reports_closed_ = true;
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
    handle(pending_.substr(start, end - start));
  pending_.erase(0, start);
  if (pending_.size() > kLongestMessage)
    protocol_error_ = "the checking process sent a message too long to read";
}

void Supervisor::handle(const std::string& text) {
  json message = json::parse(text, nullptr, false);
  const auto bounds = [&](const char* key) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
    const json& pair = message[key];
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() ||
        !pair[1].is_number_unsigned())
      return std::nullopt;
    const auto first = pair[0].get<std::uint64_t>(), end = pair[1].get<std::uint64_t>();
    // The bounds of a chunk of this shard.
    if (first < request_.first || first >= request_.end || (first - request_.first) % kChunkCalls ||
        end != std::min(request_.end, first + kChunkCalls))
      return std::nullopt;
    return std::pair{first, end};
  };
  // contains() is false for what is no object, such as a line that is no
  // JSON: it falls to the last branch.
  if (message.contains("taken")) {
    const auto chunk = bounds("taken");
    if (!chunk || phase_ != Phase::checking || in_flight_.contains(chunk->first) ||
        chunk_done_[(chunk->first - request_.first) / kChunkCalls])
      protocol_error_ = "the checking process took a chunk it may not: " + message.dump();
    else
      in_flight_[chunk->first] = {chunk->second, awake()};
  } else if (message.contains("checked")) {
    const auto chunk = bounds("checked");
    if (!chunk || !in_flight_.contains(chunk->first) || !message["failed"].is_number_unsigned() ||
        message["failed"].get<std::uint64_t>() > chunk->second - chunk->first ||
        !message["shown"].is_array()) {
      protocol_error_ = "the checking process reported a chunk it had not taken: " + message.dump();
      return;
    }
    in_flight_.erase(chunk->first);
    chunk_done_[(chunk->first - request_.first) / kChunkCalls] = true;
    outcome_.checked += chunk->second - chunk->first;
    outcome_.failed += message["failed"].get<std::uint64_t>();
    for (const json& shown : message["shown"])
      if (shown.is_string() && outcome_.first_mismatches.size() < kMismatchesShown) {
        outcome_.first_mismatches.push_back(shown.get<std::string>());
        console().line(outcome_.first_mismatches.back());
      }
  } else if (message.contains("note") && message["note"].is_string()) {
    console().line(message["note"].get<std::string>());
  } else if (message.contains("phase") && message["phase"].is_string()) {
    phase_ = message["phase"] == "probing" ? Phase::probing : Phase::identifying;
    phase_since_ = awake();
  } else if (message.contains("refused") && message["refused"].is_string() &&
             message["status"].is_number_integer()) {
    preparation_ = Refusal{message["status"].get<int>(), message["refused"].get<std::string>()};
  } else if (message.contains("stopped") && message["stopped"].is_string()) {
    preparation_ = CodeUnderTestStop{message["stopped"].get<std::string>()};
  } else if (message.contains("unseen") && message["unseen"].is_string() &&
             request_.probe_calls) {
    preparation_ = CallsUnseen{message["unseen"].get<std::string>()};
  } else if (message.contains("ready") && phase_ != Phase::checking) {
    try {
      preparation_ = identity_from_json(message["ready"]);
      phase_ = Phase::ready;
    } catch (const json::exception&) {
      protocol_error_ = "the checking process sent " + quoted_output(text);
    }
  } else if (message.contains("complete") && phase_ == Phase::checking) {
    phase_ = Phase::complete;
  } else {
    protocol_error_ = "the checking process sent " + quoted_output(text);
  }
}

RunOutcome Supervisor::stopped(std::string fault) {
  end_child();
  outcome_.fault = std::move(fault);
  return outcome_;
}

std::variant<RunIdentity, Refusal, CallsUnseen, RunOutcome> Supervisor::prepare() {
  phase_since_ = awake();
  for (;;) {
    if (!setup_error_.empty()) {
      end_child();
      return Refusal{2, setup_error_};
    }
    if (!protocol_error_.empty()) return stopped(protocol_error_);
    if (signal_ != 0) {
      end_child();
      outcome_.stop_signal = signal_;
      return outcome_;
    }
    if (!output_text_.empty())
      return stopped("the library under test wrote to standard output while it was loaded: " +
                     quoted_output(output_text_));
    if (auto* refusal = std::get_if<Refusal>(&preparation_)) {
      end_child();
      return *refusal;
    }
    if (auto* stop = std::get_if<CodeUnderTestStop>(&preparation_)) return stopped(stop->what);
    if (auto* unseen = std::get_if<CallsUnseen>(&preparation_)) {
      end_child();
      return *unseen;
    }
    if (auto* identity = std::get_if<RunIdentity>(&preparation_)) return *identity;
    if (reports_closed_) {
      int status = 0;
      while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
      child_ = -1;
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        outcome_.stop_signal = SIGXCPU;
        return outcome_;
      }
      const std::string how = death(status);
      switch (phase_) {
        case Phase::loading:
          return stopped("the library under test " + how + " while it was loaded");
        case Phase::probing:
          return stopped("the routine " + how + " on " + std::string(kProbeCall));
        default:
          return stopped("the checking process " + how + " before its first call");
      }
    }
    if (phase_ == Phase::loading && awake() - phase_since_ > request_.timeout)
      return stopped("the library under test was not loaded within " +
                     duration(request_.timeout));
    if (phase_ == Phase::probing && awake() - phase_since_ > request_.timeout)
      return stopped("the routine did not return within " + duration(request_.timeout) + " on " +
                     std::string(kProbeCall));
    poll_once(kTickMilliseconds);
  }
}

std::string Supervisor::child_fault(int wait_status) {
  const std::string how = death(wait_status);
  if (in_flight_.empty()) return "the checking process " + how + " between chunks of calls";
  std::string chunks;
  for (const auto& [first, chunk] : in_flight_) {
    if (std::string found = replay(first, chunk.end); !found.empty()) return found;
    if (signal_ != 0) return "";
    if (!chunks.empty()) chunks += ", ";
    chunks.append("[").append(std::to_string(first)).append(", ");
    chunks.append(std::to_string(chunk.end)).append(")");
  }
  return "the routine " + how + " while it was called with calls " + chunks +
         " of the plan; called again one by one, none of them did";
}

std::string Supervisor::replay(std::uint64_t first, std::uint64_t end) {
  void* memory = mmap(nullptr, sizeof(ReplaySlot), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return "";
  auto* slot = new (memory) ReplaySlot;
  std::fflush(nullptr);
  const pid_t supervisor = getpid();
  const pid_t replayer = fork();
  if (replayer == 0) {
    const int null = open("/dev/null", O_WRONLY);
    become_checking_process(supervisor, null);
    run_replay(request_, first, end, *slot);
  }
  std::string found;
  std::uint32_t seen = ReplaySlot::kLoading;
  double since = awake();
  while (replayer > 0) {
    int status = 0;
    const pid_t ended = waitpid(replayer, &status, WNOHANG);
    const std::uint32_t offset = slot->offset.load();
    const bool calling = offset < end - first;
    if (ended == replayer) {
      if (calling)
        found = "the routine " + death(status) + " on " +
                describe_call(request_.plan, first + offset);
      break;
    }
    if (offset != seen) {
      seen = offset;
      since = awake();
    }
    take_signal();
    if (signal_ != 0 || (calling && awake() - since > request_.timeout)) {
      if (signal_ == 0)
        found = "the routine did not return within " + duration(request_.timeout) + " on " +
                describe_call(request_.plan, first + offset);
      kill(replayer, SIGKILL);
      while (waitpid(replayer, nullptr, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    pollfd signals{signals_, POLLIN, 0};
    poll(&signals, 1, kTickMilliseconds / 10);
  }
  munmap(memory, sizeof(ReplaySlot));
  return found;
}

RunOutcome Supervisor::check() {
  const char go = 1;
  if (write(go_, &go, 1) != 1) {
    // Its SIGPIPE, this write's own, stops nothing.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    const timespec now{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);
    return stopped("the checking process ended before its first call");
  }
  phase_ = Phase::checking;
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double interval = console().terminal() ? 1 : 15;
  double shown = 0;
  const auto finish = [&](RunOutcome outcome) {
    console().erase_progress();
    outcome.seconds = seconds();
    return outcome;
  };
  for (;;) {
    poll_once(kTickMilliseconds);
    if (!protocol_error_.empty()) return finish(stopped(protocol_error_));
    if (signal_ != 0) {
      end_child();
      outcome_.stop_signal = signal_;
      return finish(outcome_);
    }
    if (!output_text_.empty())
      return finish(stopped("the routine wrote to standard output: " +
                            quoted_output(output_text_)));
    if (phase_ == Phase::complete) {
      end_child();
      read_output();
      if (!output_text_.empty())
        return finish(stopped("the routine wrote to standard output: " +
                              quoted_output(output_text_)));
      if (outcome_.checked != request_.end - request_.first)
        return finish(stopped("the checking process ended with calls unchecked"));
      return finish(outcome_);
    }
    if (reports_closed_) {
      int status = 0;
      while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
      child_ = -1;
      read_output();
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        outcome_.stop_signal = SIGXCPU;
        return finish(outcome_);
      }
      std::string fault = child_fault(status);
      if (signal_ != 0) {
        outcome_.stop_signal = signal_;
        return finish(outcome_);
      }
      return finish(stopped(std::move(fault)));
    }
    const double now = awake();
    for (const auto& [first, chunk] : in_flight_)
      if (now - chunk.taken_at > request_.timeout) {
        end_child();
        std::string fault = replay(first, chunk.end);
        if (signal_ != 0) {
          outcome_.stop_signal = signal_;
          return finish(outcome_);
        }
        if (fault.empty())
          fault = "calls [" + std::to_string(first) + ", " + std::to_string(chunk.end) +
                  ") of the plan took more than " + duration(request_.timeout) +
                  ", yet called again one by one none did (a machine too busy?)";
        return finish(stopped(std::move(fault)));
      }
    if (seconds() - shown >= interval) {
      shown = seconds();
      console().progress(progress_line(shown, outcome_.checked, request_.end - request_.first));
    }
  }
}

}  // namespace scalbf_exhaustive
