// fenv_util.h -- rounding directions and exception flags by name, for the
// tools, tests and benchmarks of the scaling routine.
#ifndef SCALBF_FENV_UTIL_H
#define SCALBF_FENV_UTIL_H

#include <array>
#include <cfenv>
#include <string>
#include <string_view>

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

// Sets the calling thread's rounding direction for its lifetime.
class ScopedRounding {
 public:
  explicit ScopedRounding(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  ~ScopedRounding() { std::fesetround(saved_); }
  ScopedRounding(const ScopedRounding&) = delete;
  ScopedRounding& operator=(const ScopedRounding&) = delete;

 private:
  int saved_;
};

// The flags that one call of f raises, starting from a clear state.
template <typename F>
int exceptions_raised_by(F&& f) {
  std::feclearexcept(kAllExceptions);
  f();
  return std::fetestexcept(kAllExceptions);
}

}  // namespace scalbf_util

#endif  // SCALBF_FENV_UTIL_H
