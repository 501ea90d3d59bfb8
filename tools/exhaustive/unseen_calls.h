// unseen_calls.h -- the call that shows whether the call sweep can see the
// routine's calls of rintf and scalbnf, and why it cannot, where it cannot.
#ifndef SCALBF_EXHAUSTIVE_UNSEEN_CALLS_H
#define SCALBF_EXHAUSTIVE_UNSEEN_CALLS_H

#include <string>
#include <string_view>

#include "run.h"

namespace scalbf_exhaustive {

inline constexpr std::string_view kProbeCall =
    "x=1, fn=4 nearest, the call that shows whether its calls are seen";

// What the probe found: why the calls cannot be seen, or a fault of the
// routine's that leaves the question open; both empty where the calls are
// seen.
struct CallProbe {
  std::string unseen, fault;
};

// The call sweep counts the calls that reach this program's rintf, scalbnf
// and _scalbnf (call_log.h).  Were the routine's calls to reach others, every
// count would stay zero and the cases that make no call would pass for
// nothing, so one ordinary call (x = 1, fn = 4, rounding to nearest) must be
// seen making both.  Where it is not, the call is made again: a routine
// whose calls are seen then made none the first time, a fault.  Where
// neither is seen, `unseen` says, for each call not seen, why: the object
// that holds the routine defines the function itself and binds its calls
// inside (-Bsymbolic, a hidden alias), or it imports none, so that the
// compiler has expanded the call in place (-ffast-math, -msse4.1).  The
// call's outcome is checked too, as any call is: 16 exactly, no flag, and
// the control state as the caller set it; a routine that gets it wrong has
// that as its fault, whatever it calls.
CallProbe probe_calls(Routine routine);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_UNSEEN_CALLS_H
