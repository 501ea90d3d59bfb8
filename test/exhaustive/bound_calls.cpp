// rintf and scalbnf of a math library of its own, as a libm that holds the
// routine would define them beside it.  Linked with -Bsymbolic, the
// routine's calls bind to these inside the library, where no program can
// interpose them; linked without, they go through its PLT.  They forward to
// the platform's math library, but where SCALBF_PLANTED_RINTF_FAULT is
// defined rintf takes every fraction between 1/2 and 1 for whole: a fault
// that only a check made with the library's own rintf can see.
#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* platform_function(const char* name) {
  void* libm = dlopen(LIBM_SO, RTLD_NOW | RTLD_NOLOAD);
  void* address = libm != nullptr ? dlsym(libm, name) : nullptr;
  if (address == nullptr) {
    std::fprintf(stderr, "%s from %s: %s\n", name, LIBM_SO, dlerror());
    std::abort();
  }
  return address;
}

// Found as the library is loaded, not on a first call, which would leave
// errno as a wait for another thread's first call sets it.
const auto platform_rintf = reinterpret_cast<float (*)(float)>(platform_function("rintf"));
const auto platform_scalbnf =
    reinterpret_cast<float (*)(float, int)>(platform_function("scalbnf"));

}  // namespace

extern "C" [[gnu::visibility("default")]] float rintf(float x) noexcept {
#ifdef SCALBF_PLANTED_RINTF_FAULT
  if (x > 0.5f && x < 1.0f) return x;
#endif
  return platform_rintf(x);
}

extern "C" [[gnu::visibility("default")]] float scalbnf(float x, int n) noexcept {
  return platform_scalbnf(x, n);
}
