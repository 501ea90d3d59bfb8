/* A shared object that does not define __ieee754_scalbf. */
int check_binary_without_routine(int a) { return a + 1; }
