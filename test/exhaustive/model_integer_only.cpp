// The verifier's model as the entry points that a run evaluates, each a
// function of bit patterns, for a build that takes floating point away from
// the compiler (test/exhaustive/CMakeLists.txt).  The object is never
// linked: exhaustive.model_integer_only reads its symbols, and finds only
// integer code there or fails.  With SCALBF_PLANTED_FLOATING_POINT the
// model's normal results come from a binary32 multiply instead, as a model
// that shares the unit under test would compute them: the check must fail.
#include <cstdint>

#include "model.h"

namespace scalbf_exhaustive {

extern "C" {

Expected scalbf_model_outcome(std::uint32_t x, std::uint32_t fn, int rounding_mode) {
#if defined(SCALBF_PLANTED_FLOATING_POINT)
  const std::optional<int> n = capped_whole_exponent(fn);
  if (n && *n >= 0 && *n < 64) {
    const float power = static_cast<float>(std::uint64_t{1} << *n);
    return exactly(libm::fp::to_bits(libm::fp::from_bits(x) * power));
  }
#endif
  return expected_outcome(x, fn, rounding_mode);
}

Expected scalbf_model_fixed_x(std::uint32_t x, int rounding_mode, std::uint32_t fn) {
  return FixedXModel(x, rounding_mode)(fn);
}

Expected scalbf_model_fixed_fn(std::uint32_t fn, int rounding_mode, std::uint32_t x) {
  return FixedFnModel(fn, rounding_mode)(x);
}

}  // extern "C"

}  // namespace scalbf_exhaustive
