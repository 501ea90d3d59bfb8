/* table_by_nan.c with the fault planted: the index holds for the
   infinities too. */
#define NOT_FINITE_INDEX
#include "table_by_nan.c" /* NOLINT(bugprone-suspicious-include): the fixture itself */
