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

// Resolved as the program starts, so that a forward costs no check of a
// local static's guard.  _scalbnf on its first call: most math libraries
// have none, and only a routine bound to it calls it.
const auto real_rintf = reinterpret_cast<float (*)(float)>(next_definition("rintf"));
const auto real_scalbnf = reinterpret_cast<float (*)(float, int)>(next_definition("scalbnf"));

float scale(CallLog& log, int CallLog::*calls, float (*real)(float, int), float x, int n) {
  ++(log.*calls);
  log.scalbnf_x = std::bit_cast<std::uint32_t>(x);
  log.scalbnf_n = n;
  log.rintf_calls_before_scalbnf = log.rintf_calls;
  return log.scaling_stand_in ? log.scaling_stand_in(x, n) : real(x, n);
}

}  // namespace
}  // namespace scalbf_exhaustive

using scalbf_exhaustive::call_log;
using scalbf_exhaustive::CallLog;

extern "C" float rintf(float x) noexcept {
  CallLog& log = call_log;
  if (log.active) [[unlikely]] {
    ++log.rintf_calls;
    log.rintf_argument = std::bit_cast<std::uint32_t>(x);
  }
  return scalbf_exhaustive::real_rintf(x);
}

extern "C" float scalbnf(float x, int n) noexcept {
  CallLog& log = call_log;
  if (log.active) [[unlikely]]
    return scalbf_exhaustive::scale(log, &CallLog::scalbnf_calls, scalbf_exhaustive::real_scalbnf,
                                    x, n);
  return scalbf_exhaustive::real_scalbnf(x, n);
}

// Where the math library has it, the routine calls this name instead.
extern "C" float _scalbnf(float x, int n) noexcept {
  static const auto real =
      reinterpret_cast<float (*)(float, int)>(scalbf_exhaustive::next_definition("_scalbnf"));
  CallLog& log = call_log;
  if (log.active) [[unlikely]]
    return scalbf_exhaustive::scale(log, &CallLog::underscore_scalbnf_calls, real, x, n);
  return real(x, n);
}
