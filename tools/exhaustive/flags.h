// flags.h -- clearing and reading the five IEEE exception flags around one
// operation, and the floating-point control state it leaves, as cheaply as
// the platform allows.
//
// A flag accessor is built after the rounding direction is set, and takes
// the control state of that moment as the caller's.  clear() and store()
// then bracket each call, and raise() sets flags before one, as a caller's
// earlier operations would have.  Their "memory" clobbers keep calls from
// moving across them, and settle() keeps other arithmetic out.  store()
// leaves the flags and the control state in a Reading of the caller's, from
// which raised(), control() and control_kept() take them after the call, so
// that no call waits for those of the one before it to be looked at;
// compared() gives the flags with a bit outside the five added for a
// control state that differs from the caller's, so that one comparison with
// the expected flags sees both.  Each
// call starts in the caller's control state: a change that a call leaves is
// set back before the next call, and before anything else runs where the
// platform allows it at no cost.  A part of the state that a reading leaves
// out, as reading it after every call would cost too much, is read by
// rest_left() after a block of calls: the control state with that part as
// it is then, the rest as the caller's; store_whole() leaves all of it in a
// WholeReading, for the few calls read so, whole_control() takes it.
// restore() sets the whole state back, with no flag raised, before the
// verifier's own work.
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

// Any platform: the tools' common access, <cfenv> on most, and the whole
// control word read after each call and set back at once where it changed.
class FenvFlags {
 public:
  FenvFlags() : control_(scalbf_util::control_word()) {}
  void clear() const { scalbf_util::clear_exceptions(); }
  void raise(int flags) const { scalbf_util::raise_exceptions(flags); }
  struct Reading {
    int flags;
    scalbf_util::ControlWord control;
  };
  void store(Reading& reading) const {
    reading.flags = scalbf_util::raised_exceptions();
    reading.control = scalbf_util::control_word();
    if (reading.control != control_) [[unlikely]]
      scalbf_util::set_control_word(control_);
  }
  static int raised(const Reading& reading) { return reading.flags; }
  int compared(const Reading& reading) const {
    return reading.flags | (reading.control != control_ ? kControlChanged : 0);
  }
  scalbf_util::ControlWord control(const Reading& reading) const { return reading.control; }
  bool control_kept(const Reading& reading) const { return reading.control == control_; }
  using WholeReading = Reading;
  void store_whole(Reading& reading) const { store(reading); }
  scalbf_util::ControlWord whole_control(const Reading& reading) const { return reading.control; }
  scalbf_util::ControlWord rest_left() const { return control_; }
  scalbf_util::ControlWord caller_control() const { return control_; }
  void restore() const {
    scalbf_util::set_control_word(control_);
    clear();
  }

 private:
  // The lowest bit that is no flag's.
  static constexpr int kControlChanged =
      ~scalbf_util::kAllExceptions & (scalbf_util::kAllExceptions + 1);
  scalbf_util::ControlWord control_;  // the caller's, as at construction
};

#if defined(__x86_64__)
// x86-64: binary32 and binary64 arithmetic is SSE, whose flags, rounding
// direction and other modes live in MXCSR alone.  glibc's <cfenv> also
// reads or clears the x87 status word on every call, which costs more than
// the checked call; here one stmxcsr reads and one ldmxcsr clears.  A load
// of what stmxcsr stored waits until the store has left the core, and the
// calls after it with it: store() keeps MXCSR in memory as stmxcsr left it,
// and raised() and control() mask it after the call, by which time the
// store is long done.  The ldmxcsr that clears the flags before each call
// sets MXCSR's control bits back to the caller's with them.  The x87 unit's
// control word, which binary32 arithmetic on SSE never reads but a caller's
// long double arithmetic does, costs as much again to store after every
// call (docs/performance.md): rest_left() reads it after a block of calls.
class SseFlags {
 public:
  SseFlags() : clean_(csr() & ~kStatusBits), x87_(x87_control()) {}
  void clear() const { load_csr(clean_); }
  void raise(int flags) const { load_csr(clean_ | static_cast<unsigned>(flags)); }
  using Reading = unsigned;
  void store(Reading& reading) const {
    asm volatile("stmxcsr %0" : "=m"(reading)::"memory");
  }
  static int raised(Reading reading) {
    return static_cast<int>(reading) & scalbf_util::kAllExceptions;
  }
  // The control bits lie above the flags: what differs of them stays so.
  int compared(Reading reading) const {
    return static_cast<int>((reading & (scalbf_util::kAllExceptions | ~kStatusBits)) ^ clean_);
  }
  scalbf_util::ControlWord control(Reading reading) const {
    return (reading & ~kStatusBits) | (scalbf_util::ControlWord{x87_} << 16);
  }
  bool control_kept(Reading reading) const { return (reading & ~kStatusBits) == clean_; }
  struct WholeReading {
    unsigned csr;
    std::uint16_t x87;
  };
  void store_whole(WholeReading& reading) const {
    store(reading.csr);
    asm volatile("fnstcw %0" : "=m"(reading.x87)::"memory");
  }
  static int raised(const WholeReading& reading) { return raised(reading.csr); }
  scalbf_util::ControlWord whole_control(const WholeReading& reading) const {
    return (reading.csr & ~kStatusBits) | (scalbf_util::ControlWord{reading.x87} << 16);
  }
  scalbf_util::ControlWord rest_left() const {
    return clean_ | (scalbf_util::ControlWord{x87_control()} << 16);
  }
  scalbf_util::ControlWord caller_control() const {
    return clean_ | (scalbf_util::ControlWord{x87_} << 16);
  }
  void restore() const {
    clear();
    asm volatile("fldcw %0" ::"m"(x87_) : "memory");
  }

 private:
  // MXCSR bits 0-5: invalid, denormal operand, divbyzero, overflow,
  // underflow, inexact.  glibc's FE_* values are the same bits; the
  // denormal-operand flag is not an IEEE flag and is masked off.
  static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08 &&
                FE_UNDERFLOW == 0x10 && FE_INEXACT == 0x20);
  static constexpr unsigned kStatusBits = 0x3F;
  static_assert(scalbf_util::control::kMxcsrBits == (0xFFFF & ~kStatusBits));

  static unsigned csr() {
    unsigned value;
    asm volatile("stmxcsr %0" : "=m"(value)::"memory");
    return value;
  }
  static void load_csr(const unsigned& value) {
    asm volatile("ldmxcsr %0" ::"m"(value) : "memory");
  }
  static std::uint16_t x87_control() {
    std::uint16_t value;
    asm volatile("fnstcw %0" : "=m"(value)::"memory");
    return value;
  }

  unsigned clean_;     // the control bits set at construction, no flags
  std::uint16_t x87_;  // the x87 control word at construction
};
#endif

#if defined(__powerpc__)
// PowerPC: every flag, the rounding direction and every other mode live in
// the FPSCR, so one mffs reads them all and one mtfsf of the control bits
// kept at construction clears the flags and sets the modes back; no flag
// can be raised anywhere else, and no fallback is needed.  Two instructions
// in place of two calls into libm; raising is the common access's.
class FpscrFlags {
 public:
  FpscrFlags() : clean_(scalbf_util::fpscr::read() & scalbf_util::fpscr::kControlBits) {}
  void clear() const { scalbf_util::fpscr::write(clean_); }
  void raise(int flags) const { scalbf_util::raise_exceptions(flags); }
  using Reading = std::uint32_t;  // the FPSCR
  void store(Reading& reading) const { reading = scalbf_util::fpscr::read(); }
  static int raised(Reading reading) {
    return static_cast<int>(reading) & scalbf_util::kAllExceptions;
  }
  // The control bits lie below the flags: what differs of them stays so.
  int compared(Reading reading) const {
    return static_cast<int>(
        (reading & (scalbf_util::kAllExceptions | scalbf_util::fpscr::kControlBits)) ^ clean_);
  }
  scalbf_util::ControlWord control(Reading reading) const {
    return reading & scalbf_util::fpscr::kControlBits;
  }
  bool control_kept(Reading reading) const {
    return (reading & scalbf_util::fpscr::kControlBits) == clean_;
  }
  using WholeReading = Reading;
  void store_whole(Reading& reading) const { store(reading); }
  scalbf_util::ControlWord whole_control(Reading reading) const { return control(reading); }
  scalbf_util::ControlWord rest_left() const { return clean_; }
  scalbf_util::ControlWord caller_control() const { return clean_; }
  void restore() const { clear(); }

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
