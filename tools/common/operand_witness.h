// operand_witness.h -- a stand-in with __ieee754_scalbf's type that records
// the bit patterns of the operands it receives.  It lives in a static
// library compiled as the routine is (position-independent, with the
// routine's floating-point options), so that a caller can show that its
// operands reach the routine exactly as planned: no x87 load or store, no
// conversion, nothing on the way that quiets a signalling NaN.
#ifndef SCALBF_OPERAND_WITNESS_H
#define SCALBF_OPERAND_WITNESS_H

#include <stddef.h>
#include <stdint.h>

extern "C" {

struct scalbf_witness_call {
  uint32_t x, fn;  // as received
};

// Records x and fn in the calling thread's record and returns +0; no
// floating-point operation touches them.  The record keeps the last
// SCALBF_WITNESS_CAPACITY calls.
float scalbf_witness(float x, float fn);

// Copies the calling thread's record, oldest call first, into calls (at
// most capacity of them), empties it and returns the number of calls copied.
size_t scalbf_witness_take(scalbf_witness_call* calls, size_t capacity);

}  // extern "C"

inline constexpr size_t SCALBF_WITNESS_CAPACITY = 64;

#endif  // SCALBF_OPERAND_WITNESS_H
