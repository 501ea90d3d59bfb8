/* helper_extern.h -- the finite exponent's cases, in a file of their own
   and called across files: hidden, or exported where the build defines
   CORPUS_HELPER_EXPORTED, when calls to it go through the library's PLT.  */
#ifndef CORPUS_HELPER_EXTERN_H
#define CORPUS_HELPER_EXTERN_H

#ifdef CORPUS_HELPER_EXPORTED
__attribute__((visibility("default")))
#endif
float __scalbf_finite(float x, float fn);

#endif
