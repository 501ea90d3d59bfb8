#include "operand_witness.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct Record {
  std::array<scalbf_witness_call, SCALBF_WITNESS_CAPACITY> calls;
  size_t count = 0;  // calls recorded; those before the last capacity are gone
};
thread_local Record record;

// The parameter's bits as they arrived.  Held in an integer register: GCC
// for 32-bit x86 would else copy them with an x87 load and store, which
// quiets a signalling NaN.
uint32_t received_bits(const float& operand) {
  uint32_t bits;
  std::memcpy(&bits, &operand, sizeof bits);
  asm("" : "+r"(bits));
  return bits;
}

}  // namespace

[[gnu::visibility("default")]] float scalbf_witness(float x, float fn) {
  record.calls[record.count++ % record.calls.size()] = {received_bits(x), received_bits(fn)};
  return 0.0f;
}

[[gnu::visibility("default")]] size_t scalbf_witness_take(scalbf_witness_call* calls,
                                                          size_t capacity) {
  const size_t kept = std::min(record.count, record.calls.size());
  const size_t taken = std::min(kept, capacity);
  for (size_t i = 0; i < taken; ++i)
    calls[i] = record.calls[(record.count - kept + i) % record.calls.size()];
  record.count = 0;
  return taken;
}
