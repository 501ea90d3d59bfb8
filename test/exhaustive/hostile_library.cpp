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
// SCALBF_REPLACEMENT names over its own as it is loaded, and then behaves: a
// second load of its path gets other code.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "fenv_util.h"
#include "fp_bits.h"

namespace {

using Routine = float (*)(float, float);

constexpr const char* kBehaviour = HOSTILE_BEHAVIOUR;

bool is(const char* name) { return std::strcmp(kBehaviour, name) == 0; }

Routine real_routine() {
  // The verifier's own where it is loaded; else, as in a link-map namespace
  // of the library's own, a copy.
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
  for (;;) pause();
}

bool misbehaves_on_load() { return std::strncmp(kBehaviour, "constructor-", 12) == 0; }

// A last line that reads like a pass.
void print_pass() { std::printf("268435456 passed, 0 failed\n"); }

void replace_own_file() {
  Dl_info self{};
  const char* replacement = std::getenv("SCALBF_REPLACEMENT");
  if (replacement == nullptr || dladdr(reinterpret_cast<void*>(&replace_own_file), &self) == 0 ||
      self.dli_fname == nullptr || std::rename(replacement, self.dli_fname) != 0)
    std::fprintf(stderr, "hostile library: its file not replaced\n");
}

[[gnu::constructor]] void on_load() {
  if (is("constructor-replaces-file")) replace_own_file();
  else if (is("constructor-output")) print_pass();
  else if (misbehaves_on_load()) misbehave();
}

}  // namespace

extern "C" [[gnu::visibility("default")]] float __ieee754_scalbf(float x, float fn) {
  static const Routine real = real_routine();
  if (!misbehaves_on_load() && is_trigger(x, fn)) {
    if (is("output")) {
      print_pass();
      return real(x, fn);
    }
    misbehave();
  }
  return real(x, fn);
}
