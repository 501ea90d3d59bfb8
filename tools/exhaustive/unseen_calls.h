// unseen_calls.h -- why the call sweep cannot see the routine's calls of
// rintf and scalbnf, where it cannot.
#ifndef SCALBF_EXHAUSTIVE_UNSEEN_CALLS_H
#define SCALBF_EXHAUSTIVE_UNSEEN_CALLS_H

#include <string>

#include "run.h"

namespace scalbf_exhaustive {

// The call sweep counts the calls that reach this program's rintf, scalbnf
// and _scalbnf (call_log.h).  Were the routine's calls to reach others, every
// count would stay zero and the cases that make no call would pass for
// nothing, so one ordinary call (x = 1, fn = 4) must be seen making both.
// Returns empty when it is; otherwise, for each call not seen, why: the
// object that holds the routine defines the function itself and binds its
// calls inside (-Bsymbolic, a hidden alias), or it imports none, so that the
// compiler has expanded the call in place (-ffast-math, -msse4.1).
std::string why_calls_are_unseen(Routine routine);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_UNSEEN_CALLS_H
