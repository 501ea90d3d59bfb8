// A library under test that misbehaves as no mismatch shows: built once for
// each misbehaviour (HOSTILE_BEHAVIOUR, one of the names below), as a shared
// object of its own that the verifier loads with --library.  Its routine is
// the library's own, reached through libscalbf as built (SCALBF_LIBRARY),
// but for one call of a line at stride 65537, x = 1.5 and fn = 0x40804080
// (4.0157, the 16512th fn of the line): there it misbehaves, after every
// call before it has passed.  SCALBF_HOSTILE_X and SCALBF_HOSTILE_FN, where
// set, are the bit patterns of another x and fn to misbehave on
// (hexadecimal), and SCALBF_HOSTILE_ROUNDING the one rounding direction to
// misbehave in (nearest, upward, downward or towardzero: the call of another
// line of the same x and fn goes through).  The behaviours whose name
// begins with "constructor-" misbehave as the library is loaded, and not in
// a call.  constructor-output prints a line that reads like a pass as it is
// loaded, and then behaves; constructor-replaces-file renames the file that
// SCALBF_REPLACEMENT names over its own path (SCALBF_REPLACED) as it is
// loaded, and then behaves: a second load of its path gets other code;
// constructor-chdir changes the working directory to SCALBF_CHDIR, and
// behaves; constructor-rounding-downward leaves the loading thread's
// rounding direction downward.  The behaviours that fork write the child's
// process id to the file SCALBF_CHILD_ID names; those that hang make the
// file SCALBF_HANGING names as they begin to.  Two behaviours are wrong
// in what a call gives, and not on that call: wrong-in-base-namespace
// negates the result of another, x = 1.5 and fn = 0x4b014b01 (8467201, the
// 19201st fn of the line, whose result is +inf and which no call with the
// caller's flags raised repeats), in the link-map namespace that programs
// use, and is right in one of its own (dlmopen); rounding-on-1000th-call
// leaves the rounding direction downward after its 1000th call.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fenv_util.h"
#include "fp_bits.h"

namespace {

using Routine = float (*)(float, float);

constexpr const char* kBehaviour = HOSTILE_BEHAVIOUR;

bool is(const char* name) { return std::strcmp(kBehaviour, name) == 0; }

Routine real_routine() {
  // The verifier's own, loaded already.
  void* library = dlopen(SCALBF_LIBRARY, RTLD_NOW);
  void* routine = library != nullptr ? dlsym(library, "__ieee754_scalbf") : nullptr;
  if (routine == nullptr) {
    std::fprintf(stderr, "hostile library: no __ieee754_scalbf in %s\n", SCALBF_LIBRARY);
    std::abort();
  }
  return reinterpret_cast<Routine>(routine);
}

// The call to misbehave on, as the environment sets it.
struct Trigger {
  std::uint32_t x = 0x3FC0'0000, fn = 0x4080'4080;
  std::optional<int> rounding;  // any direction where unset
};

Trigger trigger_from_environment() {
  Trigger trigger;
  if (const char* x = std::getenv("SCALBF_HOSTILE_X"))
    trigger.x = static_cast<std::uint32_t>(std::strtoul(x, nullptr, 16));
  if (const char* fn = std::getenv("SCALBF_HOSTILE_FN"))
    trigger.fn = static_cast<std::uint32_t>(std::strtoul(fn, nullptr, 16));
  if (const char* rounding = std::getenv("SCALBF_HOSTILE_ROUNDING")) {
    for (const scalbf_util::RoundingDirection& direction : scalbf_util::kRoundingDirections)
      if (direction.name == rounding) trigger.rounding = direction.mode;
    if (!trigger.rounding) {
      std::fprintf(stderr, "hostile library: no rounding direction %s\n", rounding);
      std::abort();
    }
  }
  return trigger;
}

bool is_trigger(float x, float fn) {
  static const Trigger trigger = trigger_from_environment();
  return libm::fp::to_bits(x) == trigger.x && libm::fp::to_bits(fn) == trigger.fn &&
         (!trigger.rounding || scalbf_util::current_rounding() == *trigger.rounding);
}

// For a test that signals the run once it is stuck, and not before.
void note_hanging() {
  if (const char* file = std::getenv("SCALBF_HANGING")) std::ofstream(file) << getpid() << "\n";
}

[[noreturn]] void misbehave() {
  if (is("exit") || is("constructor-exit")) std::exit(0);
  if (is("underscore-exit")) _exit(0);
  if (is("abort")) std::abort();
  if (is("crash") || is("constructor-crash")) std::raise(SIGSEGV);
  if (is("spin")) {
    volatile unsigned spins = 0;
    for (;;) spins = spins + 1;
  }
  // hang, constructor-hang: a call that never returns and uses no CPU.
  note_hanging();
  for (;;) pause();
}

bool misbehaves_on_load() { return std::strncmp(kBehaviour, "constructor-", 12) == 0; }

// A last line that reads like a pass.
void print_pass() { std::printf("268435456 passed, 0 failed\n"); }

void replace_own_file() {
  const char* replacement = std::getenv("SCALBF_REPLACEMENT");
  const char* own = std::getenv("SCALBF_REPLACED");
  // Loaded again (a copy, a replay), it finds its work done.
  if (replacement == nullptr || own == nullptr ||
      (std::rename(replacement, own) != 0 && errno != ENOENT))
    std::fprintf(stderr, "hostile library: its file not replaced\n");
}

void note_child(pid_t child) {
  if (const char* file = std::getenv("SCALBF_CHILD_ID")) std::ofstream(file) << child << "\n";
}

// The process that made the checking process, the verifier.
pid_t grandparent() {
  std::ifstream stat("/proc/" + std::to_string(getppid()) + "/stat");
  std::string pid, name, state;
  pid_t parent = 0;
  // The name is in parentheses, and these names hold no space.
  stat >> pid >> name >> state >> parent;
  return parent;
}

// Misbehaviours after which the call returns its right result.
void misbehave_and_return() {
  if (is("null-descriptors") || is("null-descriptors-hang")) {
    for (int fd = 3; fd <= 10; ++fd) {
      const int null = open("/dev/null", O_RDWR);
      if (null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
    if (is("null-descriptors-hang")) {
      note_hanging();
      for (;;) pause();
    }
  } else if (is("fork-child")) {
    // A child that keeps the standard output and error, and waits for ever.
    const pid_t child = fork();
    if (child == 0)
      for (;;) pause();
    note_child(child);
  } else if (is("fork-crash")) {
    // A child that crashes, left unreaped by its parent.
    const pid_t child = fork();
    if (child == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      std::raise(SIGSEGV);
    }
    note_child(child);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  } else if (is("daemon")) {
    // A daemon, as a library might start one: a child that leaves the
    // process group and starts the daemon, and that its parent reaps.
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      const pid_t daemon = fork();
      if (daemon == 0)
        for (;;) pause();
      note_child(daemon);
      _exit(0);
    }
    waitpid(child, nullptr, 0);
  } else if (is("fork-copy")) {
    // The copy returns too, and goes on with its caller's work; the parent
    // waits for it.
    const pid_t child = fork();
    if (child == 0) return;
    waitpid(child, nullptr, 0);
  } else if (is("slow")) {
    // Two seconds a call, under a limit of three: made again with flags
    // raised, as every 64th call of a line is, it takes four.
    const timespec two_seconds{2, 0};
    nanosleep(&two_seconds, nullptr);
  } else if (is("term-parent")) {
    kill(getppid(), SIGTERM);
  } else if (is("stop-parent")) {
    kill(getppid(), SIGSTOP);
  } else if (is("kill-parent")) {
    kill(getppid(), SIGKILL);
  } else if (is("term-grandparent")) {
    kill(grandparent(), SIGTERM);
  } else if (is("stop-self")) {
    raise(SIGSTOP);
  } else if (is("cpu-limit")) {
    // A limit of one second of CPU time, then a call that spends it.
    rlimit cpu{};
    getrlimit(RLIMIT_CPU, &cpu);
    cpu.rlim_cur = 1;
    setrlimit(RLIMIT_CPU, &cpu);
    volatile unsigned spins = 0;
    for (;;) spins = spins + 1;
  } else {
    misbehave();
  }
}

// Whether this copy of the library is in the base link-map namespace:
// dlopen finds it in its caller's.
bool in_base_namespace() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&in_base_namespace), &self) == 0) return true;
  void* handle = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  Lmid_t namespace_id = LM_ID_BASE;
  if (handle != nullptr) {
    dlinfo(handle, RTLD_DI_LMID, &namespace_id);
    dlclose(handle);
  }
  return namespace_id == LM_ID_BASE;
}

std::atomic<unsigned> calls{0};

[[gnu::constructor]] void on_load() {
  if (is("constructor-replaces-file")) replace_own_file();
  else if (is("constructor-rounding-downward")) std::fesetround(FE_DOWNWARD);
  else if (is("constructor-output")) print_pass();
  else if (const char* folder = std::getenv("SCALBF_CHDIR"); is("constructor-chdir") && folder)
    static_cast<void>(chdir(folder));
  else if (misbehaves_on_load()) misbehave();
}

}  // namespace

extern "C" [[gnu::visibility("default")]] float __ieee754_scalbf(float x, float fn) {
  static const Routine real = real_routine();
  if (is("wrong-in-base-namespace")) {
    static const bool base = in_base_namespace();
    const float result = real(x, fn);
    return base && libm::fp::to_bits(x) == 0x3FC0'0000 && libm::fp::to_bits(fn) == 0x4B01'4B01
               ? -result
               : result;
  }
  if (is("rounding-on-1000th-call")) {
    const float result = real(x, fn);
    if (++calls == 1000) std::fesetround(FE_DOWNWARD);
    return result;
  }
  // hang-with-flags-raised hangs in the call made again with the caller's
  // flags raised alone.
  if (is("hang-with-flags-raised") && scalbf_util::raised_exceptions() == 0) return real(x, fn);
  if (!misbehaves_on_load() && is_trigger(x, fn)) {
    if (is("output")) {
      print_pass();
      return real(x, fn);
    }
    misbehave_and_return();
  }
  return real(x, fn);
}
