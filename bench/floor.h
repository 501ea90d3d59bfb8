// floor.h -- what any implementation of __ieee754_scalbf that calls the
// platform's rintf and scalbnf must spend at least, for comparison.
#ifndef SCALBF_BENCH_FLOOR_H
#define SCALBF_BENCH_FLOOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* scalbnf(x, n) and nothing else. */
float scalbf_floor_scalbnf(float x, int n);

/* rintf(fn), then scalbnf(x, (int)fn): the two calls with no test. */
float scalbf_floor_pair(float x, float fn);

#ifdef __cplusplus
}
#endif

#endif /* SCALBF_BENCH_FLOOR_H */
