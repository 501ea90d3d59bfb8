// floor.cpp -- the floors of the benchmark.  Built as a shared library of its
// own with the routine's compile and link options, so that its calls to
// rintf and scalbnf are real out-of-line calls made exactly as the routine
// makes them (through the same PLT or GOT), and the benchmark reaches it
// through its PLT as it reaches the routine.

#include "floor.h"

#include <math.h>

[[gnu::visibility("default")]] float scalbf_floor_scalbnf(float x, int n) { return scalbnf(x, n); }

// The routine needs x and fn after rintf returns; so does this floor.
[[gnu::visibility("default")]] float scalbf_floor_pair(float x, float fn) {
  rintf(fn);
  return scalbnf(x, static_cast<int>(fn));
}
