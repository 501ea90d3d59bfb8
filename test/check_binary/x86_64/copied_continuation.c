/* The field-wise NaN test, with what follows it copied into both ways that
   are not NaNs, as compilers copy it: the exponent all ones goes on to test
   the fraction, the others go on at once; each copy does the same things
   (the same decision on fn's sign, the same calls with the same
   arguments), so the check must accept it.  COPIES_DIFFER plants the fault
   that one copy scales by another exponent. */
__asm__(".text\n"
        ".globl __ieee754_scalbf\n"
        ".type __ieee754_scalbf, @function\n"
        "__ieee754_scalbf:\n"
        "  movd %xmm0, %eax\n"
        "  mov %eax, %ecx\n"
        "  and $0x7f800000, %ecx\n"
        "  cmp $0x7f800000, %ecx\n"
        "  je 1f\n"
        "  movd %xmm1, %edx\n"
        "  test %edx, %edx\n"
        "  js 3f\n"
        "  cvttss2si %xmm1, %edi\n"
        "  jmp scalbnf@PLT\n"
        "3:\n"
        "  xorps copied_sign(%rip), %xmm1\n"
        "  divss %xmm1, %xmm0\n"
        "  ret\n"
        "1:\n"
        "  test $0x7fffff, %eax\n"
        "  jne 2f\n"
        "  movd %xmm1, %edx\n"
        "  test %edx, %edx\n"
        "  js 4f\n"
        "  cvttss2si %xmm1, %edi\n"
#ifdef COPIES_DIFFER
        "  add $1, %edi\n"
#endif
        "  jmp scalbnf@PLT\n"
        "4:\n"
        "  xorps copied_sign(%rip), %xmm1\n"
        "  divss %xmm1, %xmm0\n"
        "  ret\n"
        "2:\n"
        "  mulss %xmm1, %xmm0\n"
        "  ret\n"
        ".size __ieee754_scalbf, .-__ieee754_scalbf\n"
        ".section .rodata\n"
        ".balign 16\n"
        "copied_sign: .long 0x80000000, 0, 0, 0\n"
        ".text\n");
