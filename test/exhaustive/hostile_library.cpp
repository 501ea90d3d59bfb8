// A library under test that misbehaves as no mismatch shows: built once for
// each misbehaviour (HOSTILE_BEHAVIOUR, one of the names below), as a shared
// object of its own that the verifier loads with --library.  Its routine is
// the library's own, reached through libscalbf as built (SCALBF_LIBRARY),
// but for one call of a line at stride 65537, x = 1.5 and fn = 0x40804080
// (4.0157, the 16512th fn of the line): there it misbehaves, after every
// call before it has passed.  The behaviours whose name begins with
// "constructor-" misbehave as the library is loaded, and not in a call:
// constructor-rounding-downward leaves the loading thread's rounding
// direction downward.
// constructor-replaces-file renames the file that SCALBF_REPLACEMENT names
// over its own as it is loaded, and then behaves: a second load of its path
// gets other code.  Two behaviours are wrong in what a call gives, and not
// on that call: wrong-in-base-namespace negates the result of another, x =
// 1.5 and fn = 0x4b014b01 (8467201, the 19201st fn of the line, whose
// result is +inf and which no call with the caller's flags raised repeats),
// in the link-map namespace that programs use, and is right in one of its
// own (dlmopen); rounding-on-1000th-call
// leaves the rounding direction downward after its 1000th call.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void replace_own_file() {
  Dl_info self{};
  const char* replacement = std::getenv("SCALBF_REPLACEMENT");
  if (replacement == nullptr || dladdr(reinterpret_cast<void*>(&replace_own_file), &self) == 0 ||
      self.dli_fname == nullptr || std::rename(replacement, self.dli_fname) != 0)
    std::fprintf(stderr, "hostile library: its file not replaced\n");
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
  if (!misbehaves_on_load() && libm::fp::to_bits(x) == 0x3FC0'0000 &&
      libm::fp::to_bits(fn) == 0x4080'4080) {
    if (is("output")) {
      // A last line that reads like a pass, and the right result.
      std::printf("268435456 passed, 0 failed\n");
      return real(x, fn);
    }
    misbehave();
  }
  return real(x, fn);
}
