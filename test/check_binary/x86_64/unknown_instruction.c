/* __ieee754_scalbf with an instruction the check has no table entry for. */
__asm__(".text\n"
        ".globl __ieee754_scalbf\n"
        ".type __ieee754_scalbf, @function\n"
        "__ieee754_scalbf:\n"
        "  rdtsc\n"
        "  mulss %xmm1, %xmm0\n"
        "  ret\n"
        ".size __ieee754_scalbf, .-__ieee754_scalbf\n");
