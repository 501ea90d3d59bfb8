// verifier.h -- scalbf-exhaustive, run on any routine of __ieee754_scalbf's
// type: the shipped program passes the library's, a test passes faulty ones.
#ifndef SCALBF_EXHAUSTIVE_VERIFIER_H
#define SCALBF_EXHAUSTIVE_VERIFIER_H

#include <span>

#include "operand_witness.h"
#include "run.h"

namespace scalbf_exhaustive {

// Reads the arguments that follow the program name, checks routine (or the
// one of --library) as they ask and prints the findings; returns the exit
// status.  Operands handed to witness must reach it intact, or the calls
// fail.
int run_verifier(std::span<char* const> args, Routine routine, Routine witness = scalbf_witness);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_VERIFIER_H
