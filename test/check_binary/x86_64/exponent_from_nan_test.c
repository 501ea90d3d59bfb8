/* The NaN test branches on ja, but what setae makes a number from the same
   compare, added to scalbnf's exponent, holds for the infinities too: 1
   for x = +-inf, 0 for the other numbers that get there. */
__asm__(".text\n"
        ".globl __ieee754_scalbf\n"
        ".type __ieee754_scalbf, @function\n"
        "__ieee754_scalbf:\n"
        "  movd %xmm0, %eax\n"
        "  and $0x7fffffff, %eax\n"
        "  cmp $0x7f800000, %eax\n"
        "  setae %cl\n"
        "  ja 1f\n"
        "  cvttss2si %xmm1, %edi\n"
        "  movzbl %cl, %ecx\n"
        "  add %ecx, %edi\n"
        "  jmp scalbnf@PLT\n"
        "1:\n"
        "  mulss %xmm1, %xmm0\n"
        "  ret\n"
        ".size __ieee754_scalbf, .-__ieee754_scalbf\n");
