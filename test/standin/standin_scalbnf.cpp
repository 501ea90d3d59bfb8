// _scalbnf as a math library might provide it: scalbnf under another name.
// It counts its calls, so that a test can see the routine reached it.
#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long> calls{0};

// The math library's own scalbnf, looked up in libm itself (already loaded:
// this library links it): a program that interposes scalbnf (the
// call-contract test does) must not see the calls made here, or it could not
// tell them from the routine's own.  Looked up as the library is loaded, not
// on a first call, where a thread that waits for another's would come back
// with errno changed.
using Scaling = float (*)(float, int);

Scaling lookup_scalbnf() {
  void* libm = dlopen(LIBM_SO, RTLD_NOW | RTLD_NOLOAD);
  void* address = libm != nullptr ? dlsym(libm, "scalbnf") : nullptr;
  if (address == nullptr) {
    std::fprintf(stderr, "scalbnf from %s: %s\n", LIBM_SO, dlerror());
    std::abort();
  }
  return reinterpret_cast<Scaling>(address);
}

const Scaling real_scalbnf = lookup_scalbnf();

}  // namespace

extern "C" float _scalbnf(float x, int n) {
  calls.fetch_add(1, std::memory_order_relaxed);
  return real_scalbnf(x, n);
}

extern "C" long scalbf_standin_scalbnf_calls() {
  return calls.load(std::memory_order_relaxed);
}
