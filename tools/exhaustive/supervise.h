// supervise.h -- the code under test runs in a checking process of its own
// (processes.h), which this process starts and watches: it keeps the score
// chunk by chunk, prints what the checks find, and stops the run when the
// code under test crashes, aborts, ends or stops its process, hangs in a
// call, spins, writes to standard output, signals or stops its parent,
// signals the verifier or leaves a process behind, or when a signal asks it
// to stop.  The reports come through memory shared before the fork, not
// through a descriptor that the code under test can close or replace.
// Nothing that process does by accident can end the run with a pass: only
// this process prints the last line and writes the record.
#ifndef SCALBF_EXHAUSTIVE_SUPERVISE_H
#define SCALBF_EXHAUSTIVE_SUPERVISE_H

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plan.h"
#include "processes.h"
#include "record.h"
#include "run.h"

namespace scalbf_exhaustive {

struct CheckRequest {
  const Plan& plan;
  std::uint64_t first, end;  // the shard's calls
  unsigned threads;
  std::string library;  // the shared object whose routine is checked; empty: `routine`
  Routine routine, witness;
  bool probe_calls;  // whether the routine's calls must be seen (the call sweep)
  bool call_sweep;   // whether the call sweep's calls are made (false: they cannot be seen)
  bool identify;     // whether the files it runs with are hashed (for a record)
  double timeout;    // seconds a call may take before the run is stopped
  // The descriptors of this process that the code under test is not to
  // have (a record's lock), beside the supervisor's own.
  std::vector<int> private_descriptors{};
};

struct RunOutcome {
  std::uint64_t checked = 0, failed = 0;
  std::vector<std::string> first_mismatches;  // in the order printed
  double seconds = 0;
  int stop_signal = 0;  // the signal that stopped the run, or 0
  std::string fault;    // what the code under test did that ended the run, or ""
};

// The checking process refused to check: a library that cannot be loaded.
struct Refusal {
  int status;
  std::string message;
};

// The routine's calls of rintf and scalbnf cannot be seen, and why
// (why_calls_are_unseen): the call sweep cannot be run.
struct CallsUnseen {
  std::string why;
};

struct SharedState;

class Supervisor {
 public:
  // Blocks the signals that stop a run (kStopSignals), SIGCHLD and SIGTSTP
  // until destroyed, opens the library and starts the checking process,
  // which loads the routine.
  explicit Supervisor(const CheckRequest& request);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Waits until the checking process is ready to make its first call: the
  // files it runs with (all null unless the request asked to identify them),
  // its refusal, the calls it cannot see, or an outcome
  // without a call checked.
  std::variant<RunIdentity, Refusal, CallsUnseen, RunOutcome> prepare();
  // Lets it check the shard's calls, and waits for the end of the run.
  RunOutcome check();
  // A stop signal that has arrived since the run ended, or 0.
  int take_signal();

 private:
  struct InFlight {
    std::uint64_t end;
  };
  // What a worker showed last (CallProgress), and since when.
  struct Seen {
    std::uint32_t chunk, position;
    double since;  // awake seconds
  };
  enum class Phase { loading, probing, identifying, ready, checking, complete };

  void poll_once(int milliseconds);
  void read_reports();
  void handle(const std::string& text);
  void read_output();
  double awake();
  void pause();
  void end_processes();
  std::optional<std::string> stuck_call();
  std::string calls_in_progress();
  std::string describe_progress(std::uint32_t chunk, std::uint32_t position) const;
  std::string ended_fault(const KeeperEvent& event);
  bool external_cpu_limit(const KeeperEvent& event) const;
  std::string child_fault(int wait_status);
  std::string replay(std::uint64_t first, std::uint64_t end);
  RunOutcome stopped(std::string fault);
  RunOutcome interrupted(int signal);

  const CheckRequest request_;
  sigset_t watched_signals_{}, saved_mask_{};
  int signals_ = -1, output_ = -1, library_fd_ = -1;
  std::string library_path_;  // the library file as opened
  SharedMemory memory_;
  SharedState* shared_ = nullptr;
  ProcessUnderTest checking_;
  std::optional<KeeperEvent> ended_;  // how the checking process's watch ended
  double cpu_limit_ = 0;              // seconds of CPU time the processes may use
  Phase phase_ = Phase::loading;
  double phase_since_ = 0;
  int signal_ = 0;
  bool pause_asked_ = false;
  bool output_closed_ = false;
  std::string pending_;  // the start of a report not yet whole
  std::string output_text_;
  std::string setup_error_;     // the checking process could not be started
  std::string protocol_error_;  // it said what it cannot mean
  std::string code_fault_;      // what the code under test did to the verifier
  std::string left_behind_;     // a process it left, as the checking process saw it
  // What the code under test did before the first call that stops the run.
  struct CodeUnderTestStop {
    std::string what;
  };
  std::variant<std::monostate, RunIdentity, Refusal, CallsUnseen, CodeUnderTestStop> preparation_;
  RunOutcome outcome_;
  std::map<std::uint64_t, InFlight> in_flight_;  // by first call
  std::vector<bool> chunk_done_;
  std::vector<Seen> seen_;  // by worker
  // The awake clock: time that passes while this process runs, so that a
  // stopped or starved supervisor never blames the code under test.
  double awake_seconds_ = 0;
  std::int64_t last_tick_ns_ = 0;
};

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_SUPERVISE_H
