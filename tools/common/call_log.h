// call_log.h -- the calls into the math library that the routine under test
// makes, seen by the program's own rintf, scalbnf and _scalbnf.
//
// Any program linked with this library defines those three functions.  The
// routine's library is shared and reaches them through its PLT, so the
// dynamic linker binds its calls to these definitions, which forward to the
// math library's own (the next definition in lookup order,
// dlsym(RTLD_NEXT)), or to the routine's library's own where it has them
// (forward_to_own_definitions).  While the calling thread's log is active they note
// each call first; otherwise they forward at once.  The verifier's call
// sweep and the call-contract tests both read the log.
#ifndef SCALBF_EXHAUSTIVE_CALL_LOG_H
#define SCALBF_EXHAUSTIVE_CALL_LOG_H

#include <cstdint>

namespace scalbf_exhaustive {

struct CallLog {
  bool active = false;
  int rintf_calls = 0;
  std::uint32_t rintf_argument = 0;  // bits of the last one
  int scalbnf_calls = 0;             // under the name scalbnf
  int underscore_scalbnf_calls = 0;  // under the name _scalbnf
  std::uint32_t scalbnf_x = 0;       // bits of the last scaling call's x, either name
  int scalbnf_n = 0;
  int rintf_calls_before_scalbnf = 0;  // at the last scaling call
  // While set, a scaling call returns what this gives in place of the math
  // library's result, and whatever flags and errno it sets reach the caller.
  float (*scaling_stand_in)(float x, int n) = nullptr;

  int scaling_calls() const { return scalbnf_calls + underscore_scalbnf_calls; }
};

// This thread's log.
extern thread_local CallLog call_log;

// The definition of `name` that the object holding `address` (a shared
// object, or the program) finds first for itself, where it lies in that
// object; otherwise null.
void* own_definition(const void* address, const char* name);

// A libm that holds the routine may define rintf and scalbnf itself and
// call them through its PLT: its calls then reach this program's, which
// must forward them to those definitions, not to the platform's, so that
// the routine is checked with the functions it is built with.  Called once,
// before any thread but the caller runs, with the routine's address.
void forward_to_own_definitions(const void* routine);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_CALL_LOG_H
