// scalbf-exhaustive -- checks the library's __ieee754_scalbf over every bit
// pattern of one operand (scalbf-exhaustive --help).
#include <span>

#include "scalbf.h"
#include "verifier.h"

int main(int argc, char** argv) {
  return scalbf_exhaustive::run_verifier(std::span(argv + 1, argc - 1), __ieee754_scalbf);
}
