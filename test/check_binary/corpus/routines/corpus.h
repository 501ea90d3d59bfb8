/* corpus.h -- what the corpus's routines share: the export of
   __ieee754_scalbf, and the scaling routine by the name that the library's
   own build binds it to (_scalbnf where the math library has that symbol),
   so that each routine makes the calls a library of this cell makes.

   The routines that test a class by name use the compiler's builtins: C's
   isnan, isinf and fpclassify, where glibc's <math.h> sees __SUPPORT_SNAN__
   (which -fsignaling-nans defines), are calls of the C library's __isnanf,
   __isinff and __fpclassifyf, which the routine may not make.  */
#ifndef CORPUS_H
#define CORPUS_H

#include <math.h>

#ifdef __cplusplus
#define CORPUS_C extern "C"
#else
#define CORPUS_C
#endif

#define CORPUS_EXPORT CORPUS_C __attribute__((visibility("default")))

#ifdef CORPUS_HAVE__SCALBNF
CORPUS_C float _scalbnf(float, int);
#define scale_by_power_of_two _scalbnf
#else
#define scale_by_power_of_two scalbnf
#endif

CORPUS_EXPORT float __ieee754_scalbf(float x, float fn);

#endif
