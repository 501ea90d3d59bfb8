#include "call_log.h"

#include <dlfcn.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace scalbf_exhaustive {

thread_local CallLog call_log;

namespace {

void* next_definition(const char* name) {
  void* address = dlsym(RTLD_NEXT, name);
  if (address == nullptr) {
    std::fprintf(stderr, "dlsym(RTLD_NEXT, \"%s\"): %s\n", name, dlerror());
    std::abort();
  }
  return address;
}

// The math library's functions throw nothing: declared so, a forward is a
// jump to them, with no frame of its own kept to stop an exception.
using Rounding = float (*)(float) noexcept;
using Scaling = float (*)(float, int) noexcept;

// Resolved as the program starts, so that a forward costs no check of a
// local static's guard, and no thread's first call waits for another's and
// comes back with errno changed.  Most math libraries have no _scalbnf:
// null then, and only a routine bound to it calls it.
Rounding real_rintf = reinterpret_cast<Rounding>(next_definition("rintf"));
Scaling real_scalbnf = reinterpret_cast<Scaling>(next_definition("scalbnf"));
Scaling real_underscore_scalbnf = reinterpret_cast<Scaling>(dlsym(RTLD_NEXT, "_scalbnf"));

// Each thread's copy of where the forwards go while its log is off, taken
// on its first call: read as the log is, from the thread's own storage,
// where the program's data would cost each forward the finding of their
// address first (32-bit PowerPC's position-independent code), so that such
// a forward is two loads, a test and a jump.
struct Forwards {
  Rounding rintf;
  Scaling scalbnf;
};
constinit thread_local Forwards forwards{};

Dl_info object_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) info = {};
  return info;
}

float scale(CallLog& log, int CallLog::*calls, Scaling real, float x, int n) {
  ++(log.*calls);
  log.scalbnf_x = std::bit_cast<std::uint32_t>(x);
  log.scalbnf_n = n;
  log.rintf_calls_before_scalbnf = log.rintf_calls;
  return log.scaling_stand_in ? log.scaling_stand_in(x, n) : real(x, n);
}

// The forwards but for the thread's copy of where they go.
[[gnu::noinline]] float logged_rintf(float x) noexcept {
  CallLog& log = call_log;
  if (log.active) {
    ++log.rintf_calls;
    log.rintf_argument = std::bit_cast<std::uint32_t>(x);
  } else {
    forwards.rintf = real_rintf;
  }
  return real_rintf(x);
}

[[gnu::noinline]] float logged_scalbnf(float x, int n) noexcept {
  CallLog& log = call_log;
  if (log.active) return scale(log, &CallLog::scalbnf_calls, real_scalbnf, x, n);
  forwards.scalbnf = real_scalbnf;
  return real_scalbnf(x, n);
}

}  // namespace

void* own_definition(const void* address, const char* name) {
  const Dl_info object = object_of(address);
  if (object.dli_fbase == nullptr) return nullptr;
  const bool program =
      object.dli_fbase == object_of(reinterpret_cast<const void*>(&own_definition)).dli_fbase;
  void* handle = dlopen(program ? nullptr : object.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* definition = dlsym(handle, name);
  dlclose(handle);
  return definition != nullptr && object_of(definition).dli_fbase == object.dli_fbase ? definition
                                                                                      : nullptr;
}

void forward_to_own_definitions(const void* routine) {
  // This program's own definitions are the ones that forward.
  const void* program = object_of(reinterpret_cast<const void*>(&own_definition)).dli_fbase;
  if (object_of(routine).dli_fbase == program) return;
  if (void* own = own_definition(routine, "rintf")) real_rintf = reinterpret_cast<Rounding>(own);
  if (void* own = own_definition(routine, "scalbnf")) real_scalbnf = reinterpret_cast<Scaling>(own);
  if (void* own = own_definition(routine, "_scalbnf"))
    real_underscore_scalbnf = reinterpret_cast<Scaling>(own);
  forwards = {};
}

}  // namespace scalbf_exhaustive

using scalbf_exhaustive::call_log;
using scalbf_exhaustive::CallLog;

extern "C" float rintf(float x) noexcept {
  using scalbf_exhaustive::forwards;
  if (!call_log.active && forwards.rintf != nullptr) [[likely]]
    return forwards.rintf(x);
  return scalbf_exhaustive::logged_rintf(x);
}

extern "C" float scalbnf(float x, int n) noexcept {
  using scalbf_exhaustive::forwards;
  if (!call_log.active && forwards.scalbnf != nullptr) [[likely]]
    return forwards.scalbnf(x, n);
  return scalbf_exhaustive::logged_scalbnf(x, n);
}

// Where the math library has it, the routine calls this name instead.
extern "C" float _scalbnf(float x, int n) noexcept {
  using scalbf_exhaustive::real_underscore_scalbnf;
  // Only a routine bound to it calls it, so some object defines it; else
  // next_definition says so and aborts.
  if (real_underscore_scalbnf == nullptr) scalbf_exhaustive::next_definition("_scalbnf");
  CallLog& log = call_log;
  if (log.active) [[unlikely]]
    return scalbf_exhaustive::scale(log, &CallLog::underscore_scalbnf_calls,
                                    real_underscore_scalbnf, x, n);
  return real_underscore_scalbnf(x, n);
}
