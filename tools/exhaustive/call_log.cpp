/*
 * Defines rintf, scalbnf and _scalbnf over the math library's: each finds the real function on its
 * first call, notes the call if this thread's log is active, and returns the real result
 * unchanged.
 */
#include "call_log.h"

#include <dlfcn.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace scalbf_exhaustive {

thread_local CallLog call_log;

namespace {

template <typename Function>
Function* next_definition(const char* name) {
  void* address = dlsym(RTLD_NEXT, name);
  // The wrappers would have nothing to forward to, so the program stops here.
  if (address == nullptr) {
    std::fprintf(stderr, "scalbf-exhaustive: dlsym(RTLD_NEXT, \"%s\"): %s\n", name, dlerror());
    std::abort();
  }
  return reinterpret_cast<Function*>(address);
}

void note_scalbnf(float x, int n) {
  CallLog& log = call_log;
  ++log.scalbnf_calls;
  // Bits tell -0 from +0 and let NaNs be compared.
  log.scalbnf_x = std::bit_cast<std::uint32_t>(x);
  log.scalbnf_n = n;
  // Keeps the order: one rintf before and one after leave 1 here but 2 in rintf_calls.
  log.rintf_calls_before_scalbnf = log.rintf_calls;
}

}  // namespace
}  // namespace scalbf_exhaustive

using scalbf_exhaustive::call_log;
using scalbf_exhaustive::next_definition;

extern "C" float rintf(float x) noexcept {
  static const auto real = next_definition<float(float)>("rintf");
  if (call_log.active) [[unlikely]] {
    ++call_log.rintf_calls;
    call_log.rintf_argument = std::bit_cast<std::uint32_t>(x);
  }
  return real(x);
}

extern "C" float scalbnf(float x, int n) noexcept {
  static const auto real = next_definition<float(float, int)>("scalbnf");
  if (call_log.active) [[unlikely]] scalbf_exhaustive::note_scalbnf(x, n);
  return real(x, n);
}

// Where the math library has it, the routine calls this name instead.
extern "C" float _scalbnf(float x, int n) noexcept {
  // Looked up on first use, so a math library without _scalbnf matters only if this is called.
  static const auto real = next_definition<float(float, int)>("_scalbnf");
  if (call_log.active) [[unlikely]] scalbf_exhaustive::note_scalbnf(x, n);
  return real(x, n);
}
