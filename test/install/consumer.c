/* A C caller of the installed library: the header must compile as C. */
#include <scalbf.h>
#include <stdio.h>

int main(void) {
  volatile float x = 1.5f, fn = 4.0f;
  float result = __ieee754_scalbf(x, fn);
  printf("__ieee754_scalbf(1.5, 4) = %g\n", result);
  return result == 24.0f ? 0 : 1;
}
