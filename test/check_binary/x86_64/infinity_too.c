/* A NaN test of the exponent field alone, which sends the infinities to
   x * fn too. */
__asm__(".text\n"
        ".globl __ieee754_scalbf\n"
        ".type __ieee754_scalbf, @function\n"
        "__ieee754_scalbf:\n"
        "  movd %xmm0, %eax\n"
        "  shr $23, %eax\n"
        "  and $0xff, %eax\n"
        "  cmp $0xff, %eax\n"
        "  je 1f\n"
        "  cvttss2si %xmm1, %edi\n"
        "  jmp scalbnf@PLT\n"
        "1:\n"
        "  mulss %xmm1, %xmm0\n"
        "  ret\n"
        ".size __ieee754_scalbf, .-__ieee754_scalbf\n");
