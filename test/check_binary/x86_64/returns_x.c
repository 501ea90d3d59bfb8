/* __ieee754_scalbf that tests x for a NaN as the routine does and then
   returns x itself for the other values: a read of x it may not make. */
__asm__(".text\n"
        ".globl __ieee754_scalbf\n"
        ".type __ieee754_scalbf, @function\n"
        "__ieee754_scalbf:\n"
        "  movd %xmm0, %eax\n"
        "  and $0x7fffffff, %eax\n"
        "  cmp $0x7f800000, %eax\n"
        "  ja 1f\n"
        "  ret\n"
        "1:\n"
        "  mulss %xmm1, %xmm0\n"
        "  ret\n"
        ".size __ieee754_scalbf, .-__ieee754_scalbf\n");
