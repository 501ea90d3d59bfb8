// call_log.h -- the calls into the math library that the routine under test
// makes, seen by this program's own rintf, scalbnf and _scalbnf.
//
// The library is shared and reaches those functions through its PLT; the
// program defines them, so the dynamic linker binds the library's calls to
// these definitions, which forward to the math library's own (the next
// definition in lookup order, dlsym(RTLD_NEXT)).  While a thread's log is
// active they note each call first; otherwise they forward at once.
#ifndef SCALBF_EXHAUSTIVE_CALL_LOG_H
#define SCALBF_EXHAUSTIVE_CALL_LOG_H

#include <cstdint>

namespace scalbf_exhaustive {

struct CallLog {
  bool active = false;
  int rintf_calls = 0;
  std::uint32_t rintf_argument = 0;  // bits of the last one
  int scalbnf_calls = 0;             // scalbnf and _scalbnf together
  std::uint32_t scalbnf_x = 0;       // bits of the last one's x
  int scalbnf_n = 0;
  int rintf_calls_before_scalbnf = 0;  // at the last scalbnf call
};

// This thread's log.
extern thread_local CallLog call_log;

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_CALL_LOG_H
