// flags.h -- clearing and reading the five IEEE exception flags around one
// operation, as cheaply as the platform allows.
//
// A flag accessor is built after the rounding direction is set; clear() and
// read() then bracket each call, and raise() sets flags before one, as a
// caller's earlier operations would have.  Their "memory" clobbers keep calls from
// moving across them, and settle() keeps other arithmetic out.  In a loop of
// calls, store() takes read()'s place: it leaves the flags in a Reading of
// the caller's, from which raised() takes them after the loop, so that no
// call waits for the flags of the one before it to be looked at.
#ifndef SCALBF_EXHAUSTIVE_FLAGS_H
#define SCALBF_EXHAUSTIVE_FLAGS_H

#include <cfenv>
#include <cstdint>

#include "fenv_util.h"

namespace scalbf_exhaustive {

// Takes value here, so that the arithmetic producing it is done before the
// flags are cleared for the next call: a flag that it raised would else be
// read as the call's, or hide one that the call failed to raise.
template <typename T>
inline void settle(const T& value) {
  asm volatile("" ::"m"(value) : "memory");
}

// Any platform: the tools' common access, <cfenv> on most.
class FenvFlags {
 public:
  void clear() const { scalbf_util::clear_exceptions(); }
  void raise(int flags) const { scalbf_util::raise_exceptions(flags); }
  int read() const { return scalbf_util::raised_exceptions(); }
  using Reading = int;
  void store(Reading& reading) const { reading = read(); }
  static int raised(Reading reading) { return reading; }
};

#if defined(__x86_64__)
// x86-64: binary32 and binary64 arithmetic is SSE, whose flags and rounding
// direction live in MXCSR alone.  glibc's <cfenv> also reads or clears the
// x87 status word on every call, which costs more than the checked call;
// here one stmxcsr reads and one ldmxcsr clears.  A load of what stmxcsr
// stored waits until the store has left the core, and the calls after it
// with it: store() keeps MXCSR in memory as stmxcsr left it, and raised()
// masks it after the loop, by which time the store is long done.
class SseFlags {
 public:
  SseFlags() : clean_(csr() & ~kStatusBits) {}
  void clear() const { load_csr(clean_); }
  void raise(int flags) const { load_csr(clean_ | static_cast<unsigned>(flags)); }
  int read() const { return raised(csr()); }
  using Reading = unsigned;
  void store(Reading& reading) const { asm volatile("stmxcsr %0" : "=m"(reading)::"memory"); }
  static int raised(Reading reading) {
    return static_cast<int>(reading) & scalbf_util::kAllExceptions;
  }

 private:
  // MXCSR bits 0-5: invalid, denormal operand, divbyzero, overflow,
  // underflow, inexact.  glibc's FE_* values are the same bits; the
  // denormal-operand flag is not an IEEE flag and is masked off.
  static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08 &&
                FE_UNDERFLOW == 0x10 && FE_INEXACT == 0x20);
  static constexpr unsigned kStatusBits = 0x3F;

  static unsigned csr() {
    unsigned value;
    asm volatile("stmxcsr %0" : "=m"(value)::"memory");
    return value;
  }
  static void load_csr(const unsigned& value) {
    asm volatile("ldmxcsr %0" ::"m"(value) : "memory");
  }

  unsigned clean_;  // the control bits set at construction, no flags
};
#endif

#if defined(__powerpc__)
// PowerPC: every flag and the rounding direction live in the FPSCR, so one
// mffs reads them all and one mtfsf of the control bits kept at
// construction clears them; no flag can be raised anywhere else, and no
// fallback is needed.  Two instructions in place of two calls into libm;
// raising, reading and storing are the common access's, which reads the
// FPSCR here.
class FpscrFlags : public FenvFlags {
 public:
  FpscrFlags() : clean_(scalbf_util::fpscr::read() & scalbf_util::fpscr::kControlBits) {}
  void clear() const { scalbf_util::fpscr::write(clean_); }

 private:
  std::uint32_t clean_;  // the control bits set at construction, no flags
};
#endif

// The cheapest accessor of the platform.
#if defined(__x86_64__)
using FastFlags = SseFlags;
#elif defined(__powerpc__)
using FastFlags = FpscrFlags;
#else
using FastFlags = FenvFlags;
#endif

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_FLAGS_H
