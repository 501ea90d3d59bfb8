/* An early exit where |x * fn| > 2**100: a decision on the product. */
#include "routine.h"
ROUTINE("  movaps %xmm0, %xmm2\n"
        "  mulss %xmm1, %xmm2\n"
        "  movd %xmm2, %eax\n"
        "  and $0x7fffffff, %eax\n"
        "  cmp $0x71800000, %eax\n"
        "  ja 9f\n"
        "  cvttss2si %xmm1, %edi\n"
        "  jmp scalbnf@PLT\n");
