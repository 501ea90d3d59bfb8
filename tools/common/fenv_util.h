// fenv_util.h -- the calling thread's rounding direction and exception
// flags, by name and through one access layer, for the tools, tests and
// benchmarks of the scaling routine; and its whole floating-point control
// state, which a routine must leave as its caller set it.
//
// <cfenv> serves every target but PowerPC.  There glibc's fegetround may
// read the FPSCR with mffsl, which the 32-bit CPUs that qemu-ppc emulates do
// not decode (GCC inlines fegetround, clang calls it), so the FPSCR is read
// with mffs and written with mtfsf directly.  Elsewhere flags may live in
// more than one unit (glibc's feraiseexcept raises overflow, underflow and
// inexact in x86's x87 status word, the routine's arithmetic sets SSE's
// MXCSR); fetestexcept reads them all.
#ifndef SCALBF_FENV_UTIL_H
#define SCALBF_FENV_UTIL_H

#include <array>
#include <cfenv>
#include <string>
#include <string_view>
#include <utility>

#include <cstdint>

#if defined(__powerpc__)
#include <bit>
#endif

namespace scalbf_util {

struct RoundingDirection {
  int mode;               // FE_TONEAREST, ...
  std::string_view name;  // nearest, upward, downward, towardzero
};

inline constexpr std::array<RoundingDirection, 4> kRoundingDirections{{
    {FE_TONEAREST, "nearest"},
    {FE_UPWARD, "upward"},
    {FE_DOWNWARD, "downward"},
    {FE_TOWARDZERO, "towardzero"},
}};

struct Exception {
  int flag;
  std::string_view name;
};

inline constexpr std::array<Exception, 5> kExceptions{{
    {FE_INVALID, "invalid"},
    {FE_DIVBYZERO, "divbyzero"},
    {FE_OVERFLOW, "overflow"},
    {FE_UNDERFLOW, "underflow"},
    {FE_INEXACT, "inexact"},
}};

inline constexpr int kAllExceptions =
    FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

// "none", or the raised flags in the order above, separated by spaces.
inline std::string exception_names(int flags) {
  std::string names;
  for (const Exception& e : kExceptions) {
    if ((flags & e.flag) == 0) continue;
    if (!names.empty()) names += ' ';
    names += e.name;
  }
  return names.empty() ? "none" : names;
}

#if defined(__powerpc__)
// The FPSCR's low word: status bits 8-31, control bits 0-7 (enables, non-IEEE
// mode, and the rounding direction in bits 0-1).  glibc's FE_* values are
// these bits: its FE_INVALID is the invalid summary VX, which the hardware
// keeps as the OR of the invalid causes and mtfsf cannot set, and its
// rounding modes are the RN field's values.  Writing the word with the
// status bits zero clears the causes and the summaries with them; invalid is
// raised through the cause that software requests, VXSOFT.
namespace fpscr {
static_assert(FE_INEXACT == 1 << 25 && FE_DIVBYZERO == 1 << 26 && FE_UNDERFLOW == 1 << 27 &&
              FE_OVERFLOW == 1 << 28 && FE_INVALID == 1 << 29);
static_assert(FE_TONEAREST == 0 && FE_TOWARDZERO == 1 && FE_UPWARD == 2 && FE_DOWNWARD == 3);
inline constexpr std::uint32_t kControlBits = 0xFF;
inline constexpr std::uint32_t kRoundingBits = 0x3;
inline constexpr std::uint32_t kInvalidSoftware = 1u << 10;  // VXSOFT

inline std::uint32_t read() {
  double image;
  asm volatile("mffs %0" : "=f"(image)::"memory");
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(image));
}
inline void write(std::uint32_t value) {
  const double image = std::bit_cast<double>(std::uint64_t{value});
  asm volatile("mtfsf 0xff, %0" ::"f"(image) : "memory");
}
}  // namespace fpscr

inline int current_rounding() { return static_cast<int>(fpscr::read() & fpscr::kRoundingBits); }
inline void set_rounding(int mode) {
  fpscr::write((fpscr::read() & ~fpscr::kRoundingBits) | static_cast<std::uint32_t>(mode));
}
inline void clear_exceptions() { fpscr::write(fpscr::read() & fpscr::kControlBits); }
inline void raise_exceptions(int flags) {
  const auto bits = static_cast<std::uint32_t>(flags & kAllExceptions & ~FE_INVALID);
  fpscr::write(fpscr::read() | bits | ((flags & FE_INVALID) != 0 ? fpscr::kInvalidSoftware : 0));
}
inline int raised_exceptions() { return static_cast<int>(fpscr::read()) & kAllExceptions; }
#else
inline int current_rounding() { return std::fegetround(); }
inline void set_rounding(int mode) { std::fesetround(mode); }
inline void clear_exceptions() { std::feclearexcept(kAllExceptions); }
// glibc raises overflow and underflow on some targets (AArch64, Arm, s390x)
// by arithmetic that raises inexact as well, as C allows; an inexact that
// was neither asked for nor raised before is lowered again.
inline void raise_exceptions(int flags) {
  flags &= kAllExceptions;
  const int before = std::fetestexcept(kAllExceptions);
  std::feraiseexcept(flags);
  if (const int extra = std::fetestexcept(kAllExceptions) & ~(before | flags); extra != 0)
    std::feclearexcept(extra);
}
inline int raised_exceptions() { return std::fetestexcept(kAllExceptions); }
#endif

// The calling thread's floating-point control state: every mode that a
// caller sets and a routine must leave as it found it (the rounding
// direction, the trap enables, and the modes outside IEEE 754 that a target
// has, such as x86's denormals-are-zero and flush-to-zero or PowerPC's
// non-IEEE mode), as one word of the target's control registers with their
// status bits (the flags, causes and condition codes) masked off.
// control_word() reads it; set_control_word() sets it and keeps the flags
// raised.  kControlFields names its parts, as a changed part is reported;
// bits of the word outside every field are "control bits".
using ControlWord = std::uint32_t;

struct ControlField {
  ControlWord mask;
  std::string_view name;
};

#if defined(__x86_64__) || defined(__i386__)
// MXCSR's control bits (6-15) in the low half, the x87 unit's control word
// in the high half.  Both units have a rounding direction and trap masks
// (a set mask bit is a disabled trap) of their own.
namespace control {
inline constexpr ControlWord kMxcsrBits = 0xFFC0;
inline constexpr std::array<ControlField, 17> kFields{{
    {0x0040, "denormals-are-zero"},
    {0x0080, "invalid trap"},
    {0x0100, "denormal trap"},
    {0x0200, "divbyzero trap"},
    {0x0400, "overflow trap"},
    {0x0800, "underflow trap"},
    {0x1000, "inexact trap"},
    {0x6000, "rounding"},
    {0x8000, "flush-to-zero"},
    {0x0001u << 16, "x87 invalid trap"},
    {0x0002u << 16, "x87 denormal trap"},
    {0x0004u << 16, "x87 divbyzero trap"},
    {0x0008u << 16, "x87 overflow trap"},
    {0x0010u << 16, "x87 underflow trap"},
    {0x0020u << 16, "x87 inexact trap"},
    {0x0300u << 16, "x87 precision"},
    {0x0C00u << 16, "x87 rounding"},
}};
inline ControlWord read() {
  unsigned mxcsr;
  std::uint16_t x87;
  asm volatile("stmxcsr %0" : "=m"(mxcsr)::"memory");
  asm volatile("fnstcw %0" : "=m"(x87)::"memory");
  return (mxcsr & kMxcsrBits) | (ControlWord{x87} << 16);
}
inline void write(ControlWord word) {
  unsigned mxcsr;
  asm volatile("stmxcsr %0" : "=m"(mxcsr)::"memory");
  mxcsr = (mxcsr & ~kMxcsrBits) | (word & kMxcsrBits);
  const auto x87 = static_cast<std::uint16_t>(word >> 16);
  asm volatile("ldmxcsr %0" ::"m"(mxcsr) : "memory");
  asm volatile("fldcw %0" ::"m"(x87) : "memory");
}
}  // namespace control
#elif defined(__powerpc__)
// The FPSCR's control bits: the enables VE, OE, UE, ZE, XE, the non-IEEE
// mode NI and the rounding direction RN.
namespace control {
inline constexpr std::array<ControlField, 7> kFields{{
    {0x80, "invalid trap"},
    {0x40, "overflow trap"},
    {0x20, "underflow trap"},
    {0x10, "divbyzero trap"},
    {0x08, "inexact trap"},
    {0x04, "non-IEEE mode"},
    {0x03, "rounding"},
}};
inline ControlWord read() { return fpscr::read() & fpscr::kControlBits; }
inline void write(ControlWord word) {
  fpscr::write((fpscr::read() & ~fpscr::kControlBits) | (word & fpscr::kControlBits));
}
}  // namespace control
#elif defined(__aarch64__) || defined(__arm__)
// AArch64's FPCR, or the control bits of Arm's FPSCR (whose others are the
// flags and the comparisons' condition codes): the trap enables, the
// rounding direction, flush-to-zero, default NaN, the half-precision modes,
// and on Arm the short-vector length and stride.
namespace control {
inline constexpr std::array<ControlField, 13> kFields{{
    {1u << 8, "invalid trap"},
    {1u << 9, "divbyzero trap"},
    {1u << 10, "overflow trap"},
    {1u << 11, "underflow trap"},
    {1u << 12, "inexact trap"},
    {1u << 15, "denormal trap"},
    {7u << 16, "vector length"},
    {1u << 19, "half-precision flush-to-zero"},
    {3u << 20, "vector stride"},
    {3u << 22, "rounding"},
    {1u << 24, "flush-to-zero"},
    {1u << 25, "default NaN"},
    {1u << 26, "alternative half-precision"},
}};
#if defined(__aarch64__)
inline ControlWord read() {
  std::uint64_t fpcr;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr)::"memory");
  return static_cast<ControlWord>(fpcr);
}
inline void write(ControlWord word) {
  const std::uint64_t fpcr = word;
  asm volatile("msr fpcr, %0" ::"r"(fpcr) : "memory");
}
#else
inline constexpr ControlWord kFpscrControlBits = 0x07FF'9F00;
inline std::uint32_t fpscr() {
  std::uint32_t value;
  asm volatile("vmrs %0, fpscr" : "=r"(value)::"memory");
  return value;
}
inline ControlWord read() { return fpscr() & kFpscrControlBits; }
inline void write(ControlWord word) {
  const std::uint32_t value = (fpscr() & ~kFpscrControlBits) | (word & kFpscrControlBits);
  asm volatile("vmsr fpscr, %0" ::"r"(value) : "memory");
}
#endif
}  // namespace control
#elif defined(__s390x__)
// The FPC's mask byte (the trap enables) and its rounding fields, binary
// and decimal; its flag byte and data-exception code are status.
namespace control {
inline constexpr ControlWord kFpcControlBits = 0xFF00'00FF;
inline constexpr std::array<ControlField, 8> kFields{{
    {0x8000'0000, "invalid trap"},
    {0x4000'0000, "divbyzero trap"},
    {0x2000'0000, "overflow trap"},
    {0x1000'0000, "underflow trap"},
    {0x0800'0000, "inexact trap"},
    {0x0400'0000, "quantum trap"},
    {0x0000'0007, "rounding"},
    {0x0000'0070, "decimal rounding"},
}};
inline std::uint32_t fpc() {
  std::uint32_t value;
  asm volatile("efpc %0" : "=d"(value)::"memory");
  return value;
}
inline ControlWord read() { return fpc() & kFpcControlBits; }
inline void write(ControlWord word) {
  const std::uint32_t value = (fpc() & ~kFpcControlBits) | (word & kFpcControlBits);
  asm volatile("sfpc %0" ::"d"(value) : "memory");
}
}  // namespace control
#elif defined(__riscv)
// RISC-V has no trap enables and no modes outside IEEE 754: the rounding
// direction, frm, is the whole of it.
namespace control {
inline constexpr std::array<ControlField, 1> kFields{{{0x7, "rounding"}}};
inline ControlWord read() {
  ControlWord frm;
  asm volatile("frrm %0" : "=r"(frm)::"memory");
  return frm;
}
inline void write(ControlWord word) { asm volatile("fsrm %0" ::"r"(word) : "memory"); }
}  // namespace control
#elif defined(__mips__)
// The FCSR's control bits: the rounding direction, the enables, the
// IEEE 754-2008 modes of abs and NaNs, the implementation bit, and the
// flush modes FO, FN and FS; its flags, causes and condition codes are
// status.  Writing it clears the causes, so that no enabled cause traps.
namespace control {
inline constexpr ControlWord kFcsrControlBits = 0x017C'0F83;
inline constexpr ControlWord kFcsrCauseBits = 0x0003'F000;
inline constexpr std::array<ControlField, 11> kFields{{
    {0x0000'0003, "rounding"},
    {0x0000'0080, "inexact trap"},
    {0x0000'0100, "underflow trap"},
    {0x0000'0200, "overflow trap"},
    {0x0000'0400, "divbyzero trap"},
    {0x0000'0800, "invalid trap"},
    {0x0004'0000, "IEEE 754-2008 abs"},
    {0x0008'0000, "IEEE 754-2008 NaNs"},
    {0x0020'0000, "flush override"},
    {0x0040'0000, "flush to nearest"},
    {0x0100'0000, "flush-to-zero"},
}};
inline std::uint32_t fcsr() {
  std::uint32_t value;
  asm volatile("cfc1 %0, $31" : "=r"(value)::"memory");
  return value;
}
inline ControlWord read() { return fcsr() & kFcsrControlBits; }
inline void write(ControlWord word) {
  const std::uint32_t value =
      (fcsr() & ~(kFcsrControlBits | kFcsrCauseBits)) | (word & kFcsrControlBits);
  asm volatile("ctc1 %0, $31" ::"r"(value) : "memory");
}
}  // namespace control
#else
// Elsewhere, what <cfenv> can tell: the rounding direction.
namespace control {
inline constexpr std::array<ControlField, 1> kFields{{{~ControlWord{0}, "rounding"}}};
inline ControlWord read() { return static_cast<ControlWord>(std::fegetround()); }
inline void write(ControlWord word) { std::fesetround(static_cast<int>(word)); }
}  // namespace control
#endif

inline constexpr auto& kControlFields = control::kFields;
inline ControlWord control_word() { return control::read(); }
inline void set_control_word(ControlWord word) { control::write(word); }

// The parts of the control state that differ between two words, as a
// mismatch line names them: "rounding changed", "inexact trap changed", and
// "control bits changed" for bits outside every field.
inline std::string control_changes(ControlWord expected, ControlWord got) {
  std::string names;
  ControlWord rest = expected ^ got;
  for (const ControlField& field : kControlFields) {
    if ((rest & field.mask) == 0) continue;
    rest &= ~field.mask;
    if (!names.empty()) names += ", ";
    names.append(field.name).append(" changed");
  }
  if (rest != 0) names += names.empty() ? "control bits changed" : ", control bits changed";
  return names;
}

// Sets the calling thread's rounding direction for its lifetime.
class ScopedRounding {
 public:
  explicit ScopedRounding(int mode) : saved_(current_rounding()) { set_rounding(mode); }
  ~ScopedRounding() { set_rounding(saved_); }
  ScopedRounding(const ScopedRounding&) = delete;
  ScopedRounding& operator=(const ScopedRounding&) = delete;

 private:
  int saved_;
};

// The flags raised after one call of f that starts with exactly the flags
// of preset raised.
template <typename F>
int exceptions_after(int preset, F&& f) {
  clear_exceptions();
  raise_exceptions(preset);
  f();
  return raised_exceptions();
}

// The flags that one call of f raises, starting from a clear state.
template <typename F>
int exceptions_raised_by(F&& f) {
  return exceptions_after(0, std::forward<F>(f));
}

}  // namespace scalbf_util

#endif  // SCALBF_FENV_UTIL_H
