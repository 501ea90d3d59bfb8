/* MXCSR, the rounding direction among it, loaded from x's bits. */
#include "routine.h"
ROUTINE("  movd %xmm0, -4(%rsp)\n"
        "  ldmxcsr -4(%rsp)\n"
        "  cvttss2si %xmm1, %edi\n"
        "  jmp scalbnf@PLT\n");
