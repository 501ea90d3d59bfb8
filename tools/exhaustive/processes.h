// processes.h -- the processes that run the code under test, and what they
// can do to the verifier's.  Each is started under a keeper: a small
// process of the verifier's own that is its parent, in a process group of
// their own, and that tells the verifier through shared memory how the
// process ended or stopped, and which signal it was sent, if any.  What the
// code under test does to its parent (a signal, a stop, SIGKILL) reaches the
// keeper, which the verifier watches, and not the verifier.  The verifier
// is the subreaper of whatever the code under test starts, and ends it all.
#ifndef SCALBF_EXHAUSTIVE_PROCESSES_H
#define SCALBF_EXHAUSTIVE_PROCESSES_H

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace scalbf_exhaustive {

// Every signal whose default action ends a process and that comes from
// outside it: each stops the run cleanly.  The processes under test ignore
// them, but SIGXCPU, which reaches the process that spends the CPU time: it
// dies of it, and that stops the run too.
inline constexpr std::array kStopSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                         SIGPIPE, SIGALRM, SIGTERM, SIGXCPU};

// A keeper's word on the process it watches, in memory shared with the
// verifier; written once, before the keeper exits.
struct KeeperReport {
  enum Kind : std::uint32_t { kWatching, kEnded, kStopped, kSignalled, kNotStarted };
  std::atomic<std::uint32_t> kind{kWatching};
  std::atomic<std::int32_t> child{0};  // the process's id, once started
  std::int32_t wait_status = 0;        // kEnded, kStopped: as wait4 gave it
  std::int32_t signal = 0;             // kSignalled: the signal the keeper was sent
  std::int32_t sender = 0;             // and the process that sent it
  double cpu_seconds = 0;              // kEnded: the CPU time the process used
};

// Anonymous memory shared with the processes forked after it is made: no
// descriptor of theirs leads to it.
class SharedMemory {
 public:
  explicit SharedMemory(std::size_t bytes);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  void* get() const { return memory_; }  // null: it could not be mapped

 private:
  void* memory_ = nullptr;
  std::size_t bytes_;
};

// How a process under test ended its keeper's watch.
struct KeeperEvent {
  enum Kind { kEnded, kStopped, kFault } kind;
  int wait_status = 0;     // kEnded: how it ended; kStopped: how it stopped
  double cpu_seconds = 0;  // kEnded
  std::string fault{};     // kFault: what the code under test did to its parent
};

class ProcessUnderTest {
 public:
  ProcessUnderTest() = default;
  ~ProcessUnderTest() { end(); }
  ProcessUnderTest(const ProcessUnderTest&) = delete;
  ProcessUnderTest& operator=(const ProcessUnderTest&) = delete;

  // Starts the keeper, which starts a process that closes the descriptors
  // `closed`, takes `output` for its standard output and runs `body` (which
  // must not return).  `name` is what faults call the process ("the
  // checking process").  False, with errno, if no process could be made.
  bool start(KeeperReport& report, std::string name, std::span<const int> closed, int output,
             const std::function<void()>& body);
  // How the watch ended, once it has; never waits.
  std::optional<KeeperEvent> poll();
  // Whether process `pid` is the keeper, the process or one in their
  // process group.
  bool holds(pid_t pid) const;
  // Kills the keeper and its process group, and reaps the keeper.
  void end();

 private:
  KeeperReport* report_ = nullptr;
  std::string name_;
  pid_t keeper_ = -1;
  bool keeper_reaped_ = true;
};

// Makes this process the subreaper of every process that its children
// start: one whose parent ends is its child then, to be ended and reaped.
// Under qemu-user, which does not take it, they are ended through their
// process group alone.
void become_subreaper();

// Kills every child of this process (those of the code under test,
// reparented to it) until none is left, and reaps them.  Where `describe`,
// returns what the first of them had come to before it was killed ("pid N,
// still running", "pid N, which crashed with SIGSEGV"), or "" if there was
// none.
std::string end_every_child(bool describe);

// What the first child of this process has come to ("pid N, still
// running", "pid N, which crashed with SIGSEGV"), left unreaped; or "" if
// it has none.  For an emulator that takes no PR_SET_CHILD_SUBREAPER
// (qemu-user), the process that started them is the one that sees them.
std::string children_left();

// A signal's name: "SIGTERM".
std::string signal_name(int signal);
// What a process's end says of the code it ran: "aborted (SIGABRT)".
std::string death(int wait_status);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_PROCESSES_H
