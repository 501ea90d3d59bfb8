/* __scalbf_finite: x * 2**fn for a finite fn, the domain error where fn is
   not whole.  */
#include "corpus.h"
#include "helper_extern.h"

float __scalbf_finite(float x, float fn) {
  if (rintf(fn) != fn) return (fn - fn) / (fn - fn);
  if (fn > 65000.0f) return scale_by_power_of_two(x, 65000);
  if (fn < -65000.0f) return scale_by_power_of_two(x, -65000);
  return scale_by_power_of_two(x, (int)fn);
}
