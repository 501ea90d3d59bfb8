/* scalbnf's result negated on its way back, after a call (not a tail jump). */
#include "routine.h"
ROUTINE("  sub $8, %rsp\n"
        "  cvttss2si %xmm1, %edi\n"
        "  call scalbnf@PLT\n"
        "  xorps sign_mask(%rip), %xmm0\n"
        "  add $8, %rsp\n"
        "  ret\n");
