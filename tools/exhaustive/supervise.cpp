#include "supervise.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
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
#include <limits>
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

// Memory shared with the checking process, mapped before it is forked.
struct Mailbox {
  // A chunk's report with every mismatch shown at its longest is a few
  // kilobytes; the supervisor empties the box every tick.
  static constexpr std::uint32_t kBytes = 1u << 20;
  std::atomic<std::uint32_t> written{0}, read{0};  // bytes ever, modulo 2**32
  std::array<char, kBytes> bytes;
};

// One worker's progress, on a cache line of its own (128 bytes on
// PowerPC): each is stored on every call.
struct alignas(128) WorkerSlot {
  CallProgress progress;
};

struct alignas(128) SharedState {
  KeeperReport keeper;
  std::atomic<std::uint32_t> go{0};      // the supervisor's word to begin the calls
  std::atomic<std::uint32_t> paused{0};  // no chunk is taken while set
  // A process that reported as the checking process, and is another (a
  // copy the code under test forked), or 0.
  std::atomic<std::int32_t> stray{0};
  Mailbox mailbox;

  WorkerSlot* workers() { return reinterpret_cast<WorkerSlot*>(this + 1); }
  static std::size_t bytes(unsigned workers) {
    return sizeof(SharedState) + workers * sizeof(WorkerSlot);
  }
};

namespace {

using nlohmann::json;

// The signals the supervisor takes from its signalfd: the stop signals, a
// child's end or stop, and a terminal's ^Z.
sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  sigaddset(&set, SIGCHLD);
  sigaddset(&set, SIGTSTP);
  return set;
}

// Waits of the supervisor: short enough to see a signal, a stuck call or
// the reports at once, long enough to cost nothing.
constexpr int kTickMilliseconds = 10;
// A supervisor that was itself stopped or starved counts at most this much
// of the gap as awake time.
constexpr double kLongestTick = 1.0;
// Messages of the checking process: a chunk's report with every mismatch
// shown at its longest is a few kilobytes.
constexpr std::size_t kLongestMessage = Mailbox::kBytes / 2;
// The most the checking process may take to hash the files it runs with,
// a few seconds under an emulator, where a timeout is shorter: past it,
// it is stuck (a thread of the library's holding a lock it needs).
constexpr double kLongestIdentification = 300;

void nap(long nanoseconds) {
  const timespec moment{0, nanoseconds};
  nanosleep(&moment, nullptr);
}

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

// The name under which the library file opened as descriptor fd is loaded:
// the file itself, whatever has become of its path since.
std::string opened_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A message of the loader's, or of the probe's, that names the library
// file by that name, with the user's path in its place.
std::string naming_path(std::string text, int fd, const std::string& path) {
  const std::string file = opened_name(fd);
  for (std::size_t at = 0; (at = text.find(file, at)) != std::string::npos; at += path.size())
    text.replace(at, file.size(), path);
  return text;
}

// The __ieee754_scalbf that the shared object opened as descriptor fd
// (`path` as the user named it) defines itself, or why there is none.
std::variant<Routine, std::string> load_routine(int fd, const std::string& path) {
  const std::string file = opened_name(fd);
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return "cannot load --library: " + naming_path(dlerror(), fd, path);
  void* routine = dlsym(library, "__ieee754_scalbf");
  Dl_info info{};
  link_map* holder = nullptr;
  link_map* loaded = nullptr;
  if (routine == nullptr ||
      dladdr1(routine, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 ||
      info.dli_fname == nullptr)
    return "--library " + path + " exports no __ieee754_scalbf";
  // dlsym looks in the libraries it needs too.
  if (dlinfo(library, RTLD_DI_LINKMAP, &loaded) != 0 || holder != loaded)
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

// The checking process's side of the shared memory: its reports, one JSON
// message a line, written whole by one thread at a time into the mailbox,
// the supervisor's word to begin, and its word to pause.  A copy of the
// process that the code under test forked sends nothing: it says who it is
// and ends.
class Channel {
 public:
  explicit Channel(SharedState& shared) : shared_(shared), self_(getpid()) {}
  void send(const json& message) const {
    std::string text = message.dump() + "\n";
    // None is this long; cut, it is a message the supervisor refuses.
    if (text.size() > kLongestMessage) text.resize(kLongestMessage);
    const std::lock_guard lock(mutex_);
    if (getpid() != self_) {
      shared_.stray.store(static_cast<std::int32_t>(getpid()));
      _exit(0);
    }
    Mailbox& box = shared_.mailbox;
    const std::uint32_t written = box.written.load(std::memory_order_relaxed);
    const auto size = static_cast<std::uint32_t>(text.size());
    while (written + size - box.read.load(std::memory_order_acquire) > Mailbox::kBytes)
      nap(1'000'000);
    for (std::uint32_t i = 0; i < size; ++i) box.bytes[(written + i) % Mailbox::kBytes] = text[i];
    box.written.store(written + size, std::memory_order_release);
  }
  void wait_for_go() const {
    while (shared_.go.load() == 0) nap(1'000'000);
  }
  void wait_while_paused() const {
    while (shared_.paused.load() != 0) nap(10'000'000);
  }
  CallProgress& progress(unsigned worker) const { return shared_.workers()[worker].progress; }

 private:
  SharedState& shared_;
  const pid_t self_;
  mutable std::mutex mutex_;
};

class ChannelObserver final : public CheckObserver {
 public:
  explicit ChannelObserver(const Channel& channel) : channel_(channel) {}
  CallProgress& progress(unsigned worker) override { return channel_.progress(worker); }
  void taken(std::uint64_t first, std::uint64_t end) override {
    channel_.wait_while_paused();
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

// The routine: the library's, loaded from its descriptor, or the one linked
// in.  The library's file is hashed before it is loaded, for a record, from
// the same descriptor: whatever its constructors do to paths, the working
// directory or descriptors, the digest is of the file loaded.  Its moves
// are nlohmann::json's, which do not throw; the check cannot tell.
struct LoadedRoutine {  // NOLINT(bugprone-exception-escape)
  Routine routine = nullptr;
  json library = nullptr;  // the library file's identity, where hashed
  std::string problem{};   // why there is no routine
};

LoadedRoutine load(const CheckRequest& request, int library_fd, const std::string& library_path,
                   bool identify) {
  if (request.library.empty()) return {.routine = request.routine};
  LoadedRoutine loaded;
  if (identify) loaded.library = library_file_json(opened_name(library_fd), library_path);
  auto routine = load_routine(library_fd, library_path);
  if (auto* problem = std::get_if<std::string>(&routine)) loaded.problem = std::move(*problem);
  else loaded.routine = std::get<Routine>(routine);
  return loaded;
}

[[noreturn]] void run_checking_process(const CheckRequest& request, int library_fd,
                                       const std::string& library_path, const Channel& channel) {
  const scalbf_util::ControlWord before = scalbf_util::control_word();
  const LoadedRoutine loaded = load(request, library_fd, library_path, request.identify);
  if (!loaded.problem.empty()) {
    channel.send({{"refused", loaded.problem}, {"status", 2}});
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
  const Routine routine = loaded.routine;
  forward_to_own_definitions(reinterpret_cast<const void*>(routine));
  if (request.probe_calls) {
    channel.send({{"phase", "probing"}});
    const CallProbe probe = probe_calls(routine);
    if (!probe.fault.empty()) {
      channel.send({{"stopped", probe.fault}});
      _exit(0);
    }
    if (!probe.unseen.empty()) {
      channel.send({{"unseen", naming_path(probe.unseen, library_fd, library_path)}});
      _exit(0);
    }
  }
  // Hashing the files is most of the start-up under an emulator: done only
  // for a record, the one place that names them.
  channel.send({{"phase", "identifying"}});
  const RunIdentity identity =
      request.identify ? identify_run(reinterpret_cast<const void*>(routine), loaded.library)
                       : RunIdentity{};
  channel.send({{"ready", identity_json(identity)}});
  channel.wait_for_go();
  ChannelObserver observer(channel);
  run_checks(request.plan, request.first, request.end, routine, request.call_sweep,
             request.witness, request.threads, observer);
  std::fflush(stdout);
  // The processes that the code under test started and left, seen here
  // where no subreaper can be had.
  channel.send({{"complete", true}, {"left", children_left()}});
  _exit(0);
}

// What a replay shares with the supervisor: its keeper's report, and the
// call it is making (its place in the chunk, times two; CallProgress::chunk
// is 0 while it calls).
struct ReplayState {
  KeeperReport keeper;
  CallProgress progress;
};

// Calls [first, end) made again one by one, each noted before it is made,
// with none of the checks: where the code under test dies or sticks.
[[noreturn]] void run_replay(const CheckRequest& request, int library_fd,
                             const std::string& library_path, std::uint64_t first,
                             std::uint64_t end, CallProgress& progress) {
  const LoadedRoutine loaded = load(request, library_fd, library_path, false);
  if (loaded.routine == nullptr) _exit(127);
  forward_to_own_definitions(reinterpret_cast<const void*>(loaded.routine));
  int mode = -1;
  progress.chunk.store(0);
  for (std::uint64_t call = first; call < end; ++call) {
    const Line& line = request.plan.line_of(call);
    if (line.direction.mode != mode) std::fesetround(mode = line.direction.mode);
    // Calls that the checks did not make are not made again.
    if (line.sweep == Sweep::call && !request.call_sweep) continue;
    const auto [x, fn] = request.plan.operands(line, call - line.first);
    progress.position.store(static_cast<std::uint32_t>(call - first) << 1);
    static_cast<void>(loaded.routine(x, fn));
  }
  progress.chunk.store(CallProgress::kIdle);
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

Supervisor::Supervisor(const CheckRequest& request)
    : request_(request),
      watched_signals_(watched_signals()),
      memory_(SharedState::bytes(std::max(1u, request.threads))) {
  sigprocmask(SIG_BLOCK, &watched_signals_, &saved_mask_);
  signals_ = signalfd(-1, &watched_signals_, SFD_NONBLOCK | SFD_CLOEXEC);
  last_tick_ns_ = now_ns();
  chunk_done_.assign((request.end - request.first + kChunkCalls - 1) / kChunkCalls, false);
  seen_.assign(std::max(1u, request.threads), {CallProgress::kIdle, 0, 0});
  rlimit cpu{};
  cpu_limit_ = getrlimit(RLIMIT_CPU, &cpu) == 0 && cpu.rlim_cur != RLIM_INFINITY
                   ? static_cast<double>(cpu.rlim_cur)
                   : std::numeric_limits<double>::infinity();
  become_subreaper();

  if (!request.library.empty()) {
    // Opened once, here: the checking process and every replay load this
    // file, and the record names its digest.
    library_fd_ = open(request.library.c_str(), O_RDONLY);
    if (library_fd_ < 0) {
      setup_error_ = "cannot load --library: " + request.library + ": " + std::strerror(errno);
      return;
    }
    char target[4096];
    const ssize_t length = readlink(opened_name(library_fd_).c_str(), target, sizeof target);
    library_path_ = length > 0 && static_cast<std::size_t>(length) < sizeof target
                        ? std::string(target, static_cast<std::size_t>(length))
                        : request.library;
  }
  int output[2];
  if (signals_ < 0 || memory_.get() == nullptr || pipe2(output, O_CLOEXEC) != 0) {
    setup_error_ = std::string("cannot start the checking process: ") + std::strerror(errno);
    return;
  }
  shared_ = new (memory_.get()) SharedState;
  for (unsigned i = 0; i < seen_.size(); ++i) new (&shared_->workers()[i]) WorkerSlot;
  output_ = output[0];
  fcntl(output_, F_SETFL, O_NONBLOCK);
  std::vector<int> closed = request.private_descriptors;
  closed.insert(closed.end(), {signals_, output_});
  SharedState& shared = *shared_;
  const bool started = checking_.start(shared.keeper, "the checking process", closed, output[1], [&] {
    const Channel channel(shared);
    run_checking_process(request_, library_fd_, library_path_, channel);
  });
  if (!started)
    setup_error_ = std::string("cannot start the checking process: ") + std::strerror(errno);
  close(output[1]);
}

Supervisor::~Supervisor() {
  end_processes();
  // A signal that arrived after the run's last line (a SIGPIPE of that
  // line's write, say) has nothing left to stop.
  if (signals_ >= 0) take_signal();
  for (const int fd : {signals_, output_, library_fd_})
    if (fd >= 0) close(fd);
  sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}

double Supervisor::awake() {
  const std::int64_t now = now_ns();
  awake_seconds_ += std::min(kLongestTick, static_cast<double>(now - last_tick_ns_) * 1e-9);
  last_tick_ns_ = now;
  return awake_seconds_;
}

// Every process of the code under test, ended: the checking process and its
// keeper, and whatever they started.
void Supervisor::end_processes() {
  checking_.end();
  end_every_child(false);
}

int Supervisor::take_signal() {
  signalfd_siginfo info{};
  while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    const int signal = static_cast<int>(info.ssi_signo);
    if (signal == SIGCHLD) continue;  // the processes are looked at on every tick
    if (checking_.holds(static_cast<pid_t>(info.ssi_pid))) {
      if (code_fault_.empty())
        code_fault_ = "the code under test sent " + signal_name(signal) + " to the verifier";
    } else if (signal == SIGTSTP) {
      pause_asked_ = true;
    } else if (signal_ == 0) {
      signal_ = signal;
    }
  }
  return signal_;
}

// ^Z: the workers take no more chunks, and this process stops until it is
// continued, as the terminal's job control expects.
void Supervisor::pause() {
  pause_asked_ = false;
  if (shared_ == nullptr) return;
  shared_->paused.store(1);
  kill(getpid(), SIGSTOP);
  shared_->paused.store(0);
}

void Supervisor::read_output() {
  if (output_closed_ || output_ < 0) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(output_, buffer, sizeof buffer)) > 0)
    output_text_.append(buffer, static_cast<std::size_t>(n));
  // Closed by the checking process: nothing more to watch there.
  if (n == 0) output_closed_ = true;
}

void Supervisor::poll_once(int milliseconds) {
  std::array<pollfd, 2> fds{{{signals_, POLLIN, 0}, {output_closed_ ? -1 : output_, POLLIN, 0}}};
  if (poll(fds.data(), fds.size(), milliseconds) < 0 && errno != EINTR) {
    protocol_error_ = std::string("poll: ") + std::strerror(errno);
    return;
  }
  take_signal();
  read_output();
  // Looked at before the reports: all that the process sent before it
  // ended is read with them.
  if (!ended_) ended_ = checking_.poll();
  read_reports();
  if (const std::int32_t stray = shared_->stray.load(); stray != 0 && code_fault_.empty())
    code_fault_ = "a copy of the checking process that the code under test forked (pid " +
                  std::to_string(stray) + ") went on with its checks";
  if (pause_asked_) pause();
}

void Supervisor::read_reports() {
  Mailbox& box = shared_->mailbox;
  const std::uint32_t written = box.written.load(std::memory_order_acquire);
  const std::uint32_t read = box.read.load(std::memory_order_relaxed);
  const std::uint32_t count = written - read;
  if (count == 0) return;
  if (count > Mailbox::kBytes) {
    protocol_error_ = "the checking process's reports overran their memory";
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) pending_ += box.bytes[(read + i) % Mailbox::kBytes];
  box.read.store(written, std::memory_order_release);
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
    handle(pending_.substr(start, end - start));
  pending_.erase(0, start);
  if (pending_.size() >= kLongestMessage)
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
      in_flight_[chunk->first] = {chunk->second};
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
  } else if (message.contains("complete") && phase_ == Phase::checking &&
             message["left"].is_string()) {
    phase_ = Phase::complete;
    left_behind_ = message["left"].get<std::string>();
  } else {
    protocol_error_ = "the checking process sent " + quoted_output(text);
  }
}

RunOutcome Supervisor::stopped(std::string fault) {
  end_processes();
  outcome_.fault = std::move(fault);
  return outcome_;
}

RunOutcome Supervisor::interrupted(int signal) {
  end_processes();
  outcome_.stop_signal = signal;
  return outcome_;
}

// Whether a process killed by SIGXCPU reached the CPU time limit it was
// started with (the user's, a batch system's), and not one that the code
// under test set lower.
bool Supervisor::external_cpu_limit(const KeeperEvent& event) const {
  constexpr double kSlack = 0.5;  // the kernel checks the limit at its ticks
  return event.cpu_seconds + kSlack >= cpu_limit_;
}

// A fault of the code under test in how the checking process's watch
// ended, other than by the end of a process in the middle of its calls:
// "" for such an end.
std::string Supervisor::ended_fault(const KeeperEvent& event) {
  switch (event.kind) {
    case KeeperEvent::kFault:
      return event.fault;
    case KeeperEvent::kStopped: {
      std::string fault = "the checking process was stopped by " +
                          signal_name(WSTOPSIG(event.wait_status));
      if (const std::string calls = calls_in_progress(); !calls.empty()) fault += " on " + calls;
      return fault;
    }
    case KeeperEvent::kEnded:
      break;
  }
  if (WIFSIGNALED(event.wait_status) && WTERMSIG(event.wait_status) == SIGXCPU &&
      !external_cpu_limit(event)) {
    char used[32];
    std::snprintf(used, sizeof used, "%.1f s", event.cpu_seconds);
    return std::string("the code under test lowered the checking process's CPU time limit: it ") +
           "was killed by SIGXCPU after " + used + " of CPU time, short of the limit it was started with (" +
           (std::isinf(cpu_limit_) ? std::string("none") : duration(cpu_limit_)) + ")";
  }
  return "";
}

std::string Supervisor::describe_progress(std::uint32_t chunk, std::uint32_t position) const {
  std::uint64_t first = request_.first + static_cast<std::uint64_t>(chunk) * kChunkCalls;
  // A shard of more than 2**32 chunks shows their indices' low bits.
  for (const auto& [in_flight, unused] : in_flight_)
    if (static_cast<std::uint32_t>((in_flight - request_.first) / kChunkCalls) == chunk)
      first = in_flight;
  const std::uint64_t call = first + (position >> 1);
  if (call >= request_.end) return "a call past the shard's end";
  return describe_call(request_.plan, call) +
         ((position & 1) != 0 ? ", made again with the caller's flags raised" : "");
}

// The calls the workers are making, as they last showed them.
std::string Supervisor::calls_in_progress() {
  std::string calls;
  for (unsigned worker = 0; worker < seen_.size(); ++worker) {
    const CallProgress& progress = shared_->workers()[worker].progress;
    const std::uint32_t chunk = progress.chunk.load(), position = progress.position.load();
    if (chunk == CallProgress::kIdle) continue;
    if (!calls.empty()) calls += "; ";
    calls += describe_progress(chunk, position);
  }
  return calls;
}

// A call that has not returned within the timeout, as the workers show
// their calls: each call times its own, the one made again with flags
// raised too.
std::optional<std::string> Supervisor::stuck_call() {
  const double now = awake();
  for (unsigned worker = 0; worker < seen_.size(); ++worker) {
    const CallProgress& progress = shared_->workers()[worker].progress;
    const std::uint32_t chunk = progress.chunk.load(std::memory_order_relaxed);
    const std::uint32_t position = progress.position.load(std::memory_order_relaxed);
    Seen& seen = seen_[worker];
    if (chunk != seen.chunk || position != seen.position) {
      seen = {chunk, position, now};
    } else if (chunk != CallProgress::kIdle && now - seen.since > request_.timeout) {
      return "the routine did not return within " + duration(request_.timeout) + " on " +
             describe_progress(chunk, position);
    }
  }
  return std::nullopt;
}

std::variant<RunIdentity, Refusal, CallsUnseen, RunOutcome> Supervisor::prepare() {
  phase_since_ = awake();
  for (;;) {
    if (!setup_error_.empty()) {
      end_processes();
      return Refusal{2, setup_error_};
    }
    if (!protocol_error_.empty()) return stopped(protocol_error_);
    if (!code_fault_.empty()) return stopped(code_fault_);
    if (signal_ != 0) return interrupted(signal_);
    if (!output_text_.empty())
      return stopped("the library under test wrote to standard output while it was loaded: " +
                     quoted_output(output_text_));
    if (auto* refusal = std::get_if<Refusal>(&preparation_)) {
      end_processes();
      return *refusal;
    }
    if (auto* stop = std::get_if<CodeUnderTestStop>(&preparation_)) return stopped(stop->what);
    if (auto* unseen = std::get_if<CallsUnseen>(&preparation_)) {
      end_processes();
      return *unseen;
    }
    if (auto* identity = std::get_if<RunIdentity>(&preparation_)) return *identity;
    if (ended_) {
      if (std::string fault = ended_fault(*ended_); !fault.empty()) return stopped(fault);
      const int status = ended_->wait_status;
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return interrupted(SIGXCPU);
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
    if (const double limit = std::max(request_.timeout, kLongestIdentification);
        phase_ == Phase::identifying && awake() - phase_since_ > limit)
      return stopped("the checking process was not ready within " + duration(limit) +
                     " of loading the library");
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
  SharedMemory memory(sizeof(ReplayState));
  if (memory.get() == nullptr) return "";
  auto& state = *new (memory.get()) ReplayState;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<int> closed = request_.private_descriptors;
  closed.insert(closed.end(), {signals_, output_});
  ProcessUnderTest replayer;
  const bool started = replayer.start(state.keeper, "the replay", closed, null, [&] {
    run_replay(request_, library_fd_, library_path_, first, end, state.progress);
  });
  if (null >= 0) close(null);
  std::string found;
  std::uint32_t seen = UINT32_MAX;
  double since = awake();
  while (started) {
    const std::optional<KeeperEvent> event = replayer.poll();
    const bool calling = state.progress.chunk.load() != CallProgress::kIdle;
    const std::uint32_t offset = state.progress.position.load() >> 1;
    if (event) {
      const bool at_user_cpu_limit = WIFSIGNALED(event->wait_status) &&
                                     WTERMSIG(event->wait_status) == SIGXCPU &&
                                     external_cpu_limit(*event);
      if (event->kind == KeeperEvent::kEnded && calling && !at_user_cpu_limit)
        found = "the routine " + death(event->wait_status) + " on " +
                describe_call(request_.plan, first + offset);
      break;
    }
    if (offset != seen) {
      seen = offset;
      since = awake();
    }
    take_signal();
    if (signal_ != 0) break;
    if (calling && awake() - since > request_.timeout) {
      found = "the routine did not return within " + duration(request_.timeout) + " on " +
              describe_call(request_.plan, first + offset);
      break;
    }
    pollfd signals{signals_, POLLIN, 0};
    poll(&signals, 1, kTickMilliseconds);
  }
  replayer.end();
  end_every_child(false);
  return found;
}

RunOutcome Supervisor::check() {
  shared_->go.store(1);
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
    if (!code_fault_.empty()) return finish(stopped(code_fault_));
    if (signal_ != 0) return finish(interrupted(signal_));
    if (!output_text_.empty())
      return finish(stopped("the routine wrote to standard output: " +
                            quoted_output(output_text_)));
    if (ended_) {
      read_output();
      if (!output_text_.empty())
        return finish(stopped("the routine wrote to standard output: " +
                              quoted_output(output_text_)));
      if (std::string fault = ended_fault(*ended_); !fault.empty())
        return finish(stopped(std::move(fault)));
      const int status = ended_->wait_status;
      if (phase_ == Phase::complete && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (outcome_.checked != request_.end - request_.first)
          return finish(stopped("the checking process ended with calls unchecked"));
        // What the code under test started, and left, is a child of this
        // process now: looked at before anything is killed.
        std::string left = end_every_child(true);
        if (left.empty()) left = left_behind_;
        checking_.end();
        if (!left.empty()) return finish(stopped("the code under test left a process behind: " + left));
        return finish(outcome_);
      }
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return finish(interrupted(SIGXCPU));
      end_processes();
      std::string fault = child_fault(status);
      if (signal_ != 0) return finish(interrupted(signal_));
      return finish(stopped(std::move(fault)));
    }
    if (const std::optional<std::string> stuck = stuck_call()) return finish(stopped(*stuck));
    if (seconds() - shown >= interval) {
      shown = seconds();
      console().progress(progress_line(shown, outcome_.checked, request_.end - request_.first));
    }
  }
}

}  // namespace scalbf_exhaustive
