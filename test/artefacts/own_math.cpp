// own_math.cpp -- rintf and scalbnf of a math library that contains the
// routine: linked into the same shared object, with default visibility as a
// libm exports them, so that the routine's calls still bind to them through
// the linker's call stubs (on powerpc64, plt_call stubs that end in bctr).
// The binary check must follow such a stub as the call it is.  Both are
// exact through binary64: every binary32 is a binary64, its rint is whole
// and a binary32 again, and x * 2**n rounds once, in the conversion back,
// or saturates in binary64 and then to the same binary32.
#include <math.h>

extern "C" [[gnu::visibility("default")]] float rintf(float value) {
  return static_cast<float>(rint(static_cast<double>(value)));
}

extern "C" [[gnu::visibility("default")]] float scalbnf(float value, int exponent) {
  return static_cast<float>(scalbn(static_cast<double>(value), exponent));
}
