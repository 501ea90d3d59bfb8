/*
 * Runs code under test in a forked process behind a forked keeper, and turns what becomes of
 * either into events and text for the verifier. start() forks the keeper, which forks the process
 * that runs the body, waits for a signal, fills in the shared report and exits; poll() notices
 * that exit without blocking and reads the report. The report must lie in memory shared across
 * fork, such as SharedMemory gives, or the verifier would see nothing the keeper writes.
 * become_subreaper() has to come before the code under test starts processes, so that
 * end_every_child() finds the orphans.
 */
#include "processes.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace scalbf_exhaustive {
namespace {

// The keeper: the parent of the process under test, with every signal it
// can block blocked and taken with sigwaitinfo, which says who sent it.
// It ends as soon as the process ends or stops, or a signal other than
// SIGCHLD arrives, saying which in the report; SIGSTOP stops it, and
// SIGKILL kills it, which the verifier sees.
[[noreturn]] void keep(pid_t verifier, KeeperReport& report, std::span<const int> closed,
                       int output, const std::function<void()>& body) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that dies after the prctl; this catches one that was
  // gone before it.
  if (getppid() != verifier) _exit(0);
  sigset_t all;
  sigfillset(&all);
  // Blocked before the fork, SIGCHLD stays pending even if the child ends at once, and sigwaitinfo
  // still gets it.
  sigprocmask(SIG_SETMASK, &all, nullptr);
  for (const int fd : closed) close(fd);
  const pid_t keeper = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // Ignored while still blocked: a stop signal that came in since the fork is dropped, not
    // delivered on unblocking.
    for (const int signal : kStopSignals)
      if (signal != SIGXCPU) std::signal(signal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A forked child does not inherit this setting, so it is made again, now against the keeper's
    // death.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != keeper) _exit(0);
    dup2(output, STDOUT_FILENO);
    if (output != STDOUT_FILENO) close(output);
    // Whatever the code under test prints reaches the verifier at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    body();
    _exit(0);
  }
  if (child < 0) {
    report.kind.store(KeeperReport::kNotStarted);
    _exit(0);
  }
  report.child.store(child);
  for (;;) {
    siginfo_t info{};
    const int signal = sigwaitinfo(&all, &info);
    if (signal < 0) continue;
    if (signal == SIGCHLD) {
      int status = 0;
      rusage usage{};
      // SIGCHLD may also come with no end or stop to collect, as when another process sends it;
      // the watch then goes on.
      if (wait4(child, &status, WNOHANG | WUNTRACED, &usage) != child) continue;
      report.wait_status = status;
      report.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
      // Stored after the plain fields, so whoever sees this kind sees them filled in.
      report.kind.store(WIFSTOPPED(status) ? KeeperReport::kStopped : KeeperReport::kEnded);
      _exit(0);
    }
    report.signal = signal;
    report.sender = info.si_pid;
    report.kind.store(KeeperReport::kSignalled);
    _exit(0);
  }
}

// The children of this process, from each of its threads' list.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return found;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t pid; list >> pid;) found.push_back(pid);
  }
  closedir(tasks);
  return found;
}

std::string left_process(pid_t pid, int wait_status) {
  std::string text = "pid " + std::to_string(pid) + ", which ";
  if (WIFEXITED(wait_status)) return text + "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  return text + death(wait_status);
}

}  // namespace

std::string children_left() {
  siginfo_t info{};
  if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
    // Rebuilds a wait status from siginfo: exit status 3 becomes 3 << 8 = 0x300, while a killing
    // signal such as 11 stands as it is.
    const int status = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : info.si_status;
    return left_process(info.si_pid, status);
  }
  const std::vector<pid_t> alive = children();
  return alive.empty() ? "" : "pid " + std::to_string(alive.front()) + ", still running";
}

std::string signal_name(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "signal " + std::to_string(signal);
}

std::string death(int wait_status) {
  if (WIFEXITED(wait_status))
    return "ended the process with exit status " + std::to_string(WEXITSTATUS(wait_status));
  // The status must be that of a process that ended: WTERMSIG tells nothing of a stopped one.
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

SharedMemory::SharedMemory(std::size_t bytes) : bytes_(bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory != MAP_FAILED) memory_ = memory;
}

SharedMemory::~SharedMemory() {
  if (memory_ != nullptr) munmap(memory_, bytes_);
}

bool ProcessUnderTest::start(KeeperReport& report, std::string name, std::span<const int> closed,
                             int output, const std::function<void()>& body) {
  report_ = &report;
  name_ = std::move(name);
  // Text still buffered would be copied by the fork and could be printed twice.
  std::fflush(nullptr);
  const pid_t verifier = getpid();
  keeper_ = fork();
  if (keeper_ == 0) keep(verifier, report, closed, output, body);
  if (keeper_ < 0) return false;
  // Set on both sides: a kill of the group must reach it whichever runs first.
  setpgid(keeper_, keeper_);
  keeper_reaped_ = false;
  return true;
}

std::optional<KeeperEvent> ProcessUnderTest::poll() {
  if (keeper_ <= 0 || keeper_reaped_) return std::nullopt;
  int status = 0;
  if (waitpid(keeper_, &status, WNOHANG | WUNTRACED) != keeper_) return std::nullopt;
  const std::string parent = name_ + "'s parent";
  // A stopped keeper is not reaped yet, so end() still has to kill and collect it.
  if (WIFSTOPPED(status))
    return KeeperEvent{.kind = KeeperEvent::kFault,
                       .fault = "the code under test stopped " + parent + " with " +
                                signal_name(WSTOPSIG(status))};
  keeper_reaped_ = true;
  if (WIFSIGNALED(status))
    return KeeperEvent{.kind = KeeperEvent::kFault,
                       .fault = "the code under test killed " + parent + " with " +
                                signal_name(WTERMSIG(status))};
  // The keeper exited by itself, so its report is final; kWatching, left by a keeper that exited
  // without storing a kind, falls to the default.
  switch (report_->kind.load()) {
    case KeeperReport::kEnded:
      return KeeperEvent{.kind = KeeperEvent::kEnded,
                         .wait_status = report_->wait_status,
                         .cpu_seconds = report_->cpu_seconds};
    case KeeperReport::kStopped:
      return KeeperEvent{.kind = KeeperEvent::kStopped, .wait_status = report_->wait_status};
    case KeeperReport::kSignalled: {
      const pid_t sender = report_->sender;
      const bool by_child = sender == report_->child.load();
      return KeeperEvent{
          .kind = KeeperEvent::kFault,
          .fault = (by_child ? "the code under test sent " : "process " + std::to_string(sender) +
                                                                 " sent ") +
                   signal_name(report_->signal) + " to " + parent};
    }
    case KeeperReport::kNotStarted:
      return KeeperEvent{.kind = KeeperEvent::kFault, .fault = "cannot start " + name_};
    default:
      return KeeperEvent{.kind = KeeperEvent::kFault,
                         .fault = parent + " ended without a word on it"};
  }
}

bool ProcessUnderTest::holds(pid_t pid) const {
  // The child's id is 0 until it is stored, so pid 0 must not get as far as the comparison; a
  // failed getpgid gives -1, which equals no positive keeper_.
  if (pid <= 0 || keeper_ <= 0) return false;
  return pid == keeper_ || pid == report_->child.load() || getpgid(pid) == keeper_;
}

void ProcessUnderTest::end() {
  // With keeper_ at -1, the negated id below would name process 1. A reaped keeper does not end
  // the work: members of its group can outlive it.
  if (keeper_ <= 0) return;
  kill(-keeper_, SIGKILL);
  if (!keeper_reaped_) {
    kill(keeper_, SIGKILL);
    while (waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  keeper_ = -1;
  keeper_reaped_ = true;
}

void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::string end_every_child(bool describe) {
  std::string first;
  // Children that cannot be listed (a kernel without the lists) are waited
  // for a second at most.
  constexpr int kUnlistedRounds = 1000;
  for (int unlisted = 0;;) {
    int status = 0;
    pid_t ended;
    // Those that ended on their own, before any was killed here.
    while ((ended = waitpid(-1, &status, WNOHANG)) > 0)
      if (describe && first.empty()) first = left_process(ended, status);
    if (ended < 0 && errno == ECHILD) return first;
    const std::vector<pid_t> alive = children();
    if (describe && first.empty() && !alive.empty())
      first = "pid " + std::to_string(alive.front()) + ", still running";
    // What ends from here on may have died of the kills below, so it no longer tells how it was
    // found.
    describe = false;
    for (const pid_t pid : alive) {
      // Reaches the group that the child leads, if it leads one; the second kill takes the child
      // wherever it is.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
    // Killed, they end at once; a grandchild whose parent was killed is a
    // child now, and is killed on the next round.
    if (alive.empty()) {
      // Each empty listing sleeps 1 ms, so 1000 of them make the second.
      if (++unlisted > kUnlistedRounds) return first;
      const timespec moment{0, 1'000'000};
      nanosleep(&moment, nullptr);
    } else {
      while ((ended = waitpid(-1, &status, 0)) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace scalbf_exhaustive
