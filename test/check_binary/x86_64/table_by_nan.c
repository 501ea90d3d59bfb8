/* A table of addresses indexed, without a branch, by the NaN test's outcome
   (seta): x's NaN-ness alone chooses the entry, so the check follows each.
   NOT_FINITE_INDEX plants the fault that the index is whether x is not
   finite (setae), which sends the infinities to x * fn too. */
#ifdef NOT_FINITE_INDEX
#define INDEX "  setae %al\n"
#else
#define INDEX "  seta %al\n"
#endif
__asm__(".text\n"
        ".globl __ieee754_scalbf\n"
        ".type __ieee754_scalbf, @function\n"
        "__ieee754_scalbf:\n"
        "  movd %xmm0, %eax\n"
        "  and $0x7fffffff, %eax\n"
        "  cmp $0x7f800000, %eax\n"
        INDEX
        "  movzbl %al, %eax\n"
        "  lea nan_table(%rip), %rcx\n"
        "  movslq (%rcx,%rax,4), %rdx\n"
        "  add %rcx, %rdx\n"
        "  jmp *%rdx\n"
        "1:\n"
        "  movd %xmm1, %edx\n"
        "  test %edx, %edx\n"
        "  js 3f\n"
        "  cvttss2si %xmm1, %edi\n"
        "  jmp scalbnf@PLT\n"
        "3:\n"
        "  xorps table_sign(%rip), %xmm1\n"
        "  divss %xmm1, %xmm0\n"
        "  ret\n"
        "2:\n"
        "  mulss %xmm1, %xmm0\n"
        "  ret\n"
        ".size __ieee754_scalbf, .-__ieee754_scalbf\n"
        ".section .rodata\n"
        ".balign 16\n"
        "table_sign: .long 0x80000000, 0, 0, 0\n"
        "nan_table: .long 1b - nan_table, 2b - nan_table\n"
        ".text\n");
