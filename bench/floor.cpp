// floor.cpp -- the floors of the benchmark.  Built as a shared library of its
// own with the routine's compile and link options, so that its calls to
// rintf and scalbnf are real out-of-line calls made exactly as the routine
// makes them (through the same PLT or GOT), and the benchmark reaches it
// through its PLT as it reaches the routine.

#include "floor.h"

#include <math.h>

[[gnu::visibility("default")]] float scalbf_floor_scalbnf(float x, int n) { return scalbnf(x, n); }

// The routine needs x and fn after rintf returns; so does this floor.
#if defined(__x86_64__)
// Written out on x86-64, where neither compiler makes the fastest form of
// these calls: x and fn wait on the stack across rintf, in 8 bytes of frame.
// clang sets that frame up with a push and takes it down with a pop, an
// 8-byte load of the two 4-byte slots it has just stored, which cannot take
// its data from those stores in flight and waits for them: 2.7 ns a call, a
// quarter of the whole call, on the machine of docs/performance.md.  GCC
// keeps x in rbx, saved and restored around the call: three instructions
// and 0.2-0.5 ns more.  The code starts a 64-byte line; 32 bytes further
// on, the same code measured 10% slower.
asm(R"(
        .text
        .globl scalbf_floor_pair
        .type scalbf_floor_pair, @function
        .p2align 6
scalbf_floor_pair:
        .cfi_startproc
        subq $8, %rsp
        .cfi_adjust_cfa_offset 8
        movss %xmm1, (%rsp)
        movss %xmm0, 4(%rsp)
        movaps %xmm1, %xmm0
        call rintf@PLT
        cvttss2si (%rsp), %edi
        movss 4(%rsp), %xmm0
        addq $8, %rsp
        .cfi_adjust_cfa_offset -8
        jmp scalbnf@PLT
        .cfi_endproc
        .size scalbf_floor_pair, . - scalbf_floor_pair
)");
#else
[[gnu::visibility("default")]] float scalbf_floor_pair(float x, float fn) {
  rintf(fn);
  return scalbnf(x, static_cast<int>(fn));
}
#endif
