// scalbf_written_anew.cpp -- __ieee754_scalbf written again from what it
// does, in another shape than lib/libm/src/e_scalbf.cpp: one function, the
// bits read through memcpy, both NaN tests in one condition with the sign
// shifted out, the tests in their plain order with no split by magnitude,
// and scalbnf called by its public name.  Compilers make other code of it
// (on i686 with SSE, GCC divides -x by fn, its sign mask loaded through the
// PIC register), which the binary check must accept as it accepts the
// routine's own: it judges what the code does with x, not the shapes that
// one source gives.  Test code only, never part of the library.
#include <math.h>

#include <cstdint>
#include <cstring>

namespace {

std::uint32_t bits_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Without its sign, a NaN's pattern lies above infinity's.
constexpr std::uint32_t kInfinityShifted = 0xFF00'0000u;
bool is_nan(float value) { return (bits_of(value) << 1) > kInfinityShifted; }
bool is_infinite(float value) { return (bits_of(value) << 1) == kInfinityShifted; }

}  // namespace

extern "C" [[gnu::visibility("default")]] float __ieee754_scalbf(float x, float fn) {
  if (is_nan(x) || is_nan(fn)) return x * fn;
  if (is_infinite(fn)) {
    if (fn > 0.0f) return x * fn;
    return x / -fn;
  }
  if (rintf(fn) != fn) return (fn - fn) / (fn - fn);
  if (fn > 65000.0f) return scalbnf(x, 65000);
  if (fn < -65000.0f) return scalbnf(x, -65000);
  return scalbnf(x, static_cast<int>(fn));
}
