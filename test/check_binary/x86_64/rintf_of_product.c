/* rintf(x * fn): rintf's argument is not fn. */
#include "routine.h"
ROUTINE("  sub $8, %rsp\n"
        "  mulss %xmm1, %xmm0\n"
        "  call rintf@PLT\n"
        "  add $8, %rsp\n"
        "  ret\n");
