/* copied_continuation.c with the fault planted: the copy after the
   infinities scales by fn + 1. */
#define COPIES_DIFFER
#include "copied_continuation.c" /* NOLINT(bugprone-suspicious-include): the fixture itself */
