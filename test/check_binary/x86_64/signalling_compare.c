/* A NaN test by an ordered compare of x with itself, which raises invalid
   for a quiet NaN. */
__asm__(".text\n"
        ".globl __ieee754_scalbf\n"
        ".type __ieee754_scalbf, @function\n"
        "__ieee754_scalbf:\n"
        "  comiss %xmm0, %xmm0\n"
        "  jp 1f\n"
        "  cvttss2si %xmm1, %edi\n"
        "  jmp scalbnf@PLT\n"
        "1:\n"
        "  mulss %xmm1, %xmm0\n"
        "  ret\n"
        ".size __ieee754_scalbf, .-__ieee754_scalbf\n");
