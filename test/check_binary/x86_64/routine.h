/* The frame of the x86-64 routines written in assembly here: the symbol,
   the NaN test of x (its magnitude above infinity's) with its way to
   x * fn, and the code that each routine puts after it, ROUTINE_BODY. */
#define ROUTINE(body)                                            \
  __asm__(".text\n"                                              \
          ".globl __ieee754_scalbf\n"                            \
          ".type __ieee754_scalbf, @function\n"                  \
          "__ieee754_scalbf:\n"                                  \
          "  movd %xmm0, %eax\n"                                 \
          "  and $0x7fffffff, %eax\n"                            \
          "  cmp $0x7f800000, %eax\n"                            \
          "  ja 9f\n" body                                       \
          "9:\n"                                                 \
          "  mulss %xmm1, %xmm0\n"                               \
          "  ret\n"                                              \
          ".size __ieee754_scalbf, .-__ieee754_scalbf\n"         \
          ".section .rodata\n"                                   \
          ".balign 16\n"                                         \
          "sign_mask: .long 0x80000000, 0, 0, 0\n"               \
          ".text\n")
