// fenv_util.h -- the calling thread's rounding direction and exception
// flags, by name and through one access layer, for the tools, tests and
// benchmarks of the scaling routine.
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

#if defined(__powerpc__)
#include <bit>
#include <cstdint>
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
