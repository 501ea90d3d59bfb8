/* A jump through a register loaded from memory the check does not know. */
#include "routine.h"
ROUTINE("  mov (%rdi), %rax\n"
        "  jmp *%rax\n");
