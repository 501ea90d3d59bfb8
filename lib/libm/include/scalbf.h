/* scalbf.h -- x * 2**fn for binary32 x and a binary32 exponent fn. */
#ifndef SCALBF_H
#define SCALBF_H

#ifdef __cplusplus
extern "C" {
#endif

/* Returns x * 2**fn for a whole fn, rounded in the current rounding
 * direction, with the IEEE 754 flags of that operation.  A NaN operand gives
 * a NaN, fn = +inf gives x * fn, fn = -inf gives x / -fn, and a fn that is
 * not a whole number gives a NaN and raises invalid.  Reentrant; reads only
 * the calling thread's floating-point environment. */
float __ieee754_scalbf(float x, float fn);

#ifdef __cplusplus
}
#endif

#endif /* SCALBF_H */
