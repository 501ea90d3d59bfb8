# shellcheck shell=bash disable=SC2034  # read by the scripts that source this
# The fast suite: the tests of these labels in a cell's build, but the four
# native exponent slices of 2**32 calls each and the binary check's corpus,
# whose routines are not the tree's and whose builds are made only for it.
# scripts/mutate.sh runs it on each mutant; scripts/test.sh --quick runs it
# in the native and ppc cells.
fast_labels=(cases contract threads mpfr artefacts probe exhaustive)
fast_exclude='(^|\.)(exhaustive\.exponent\.x_|check_binary\.corpus\.)'
fast_suite=(-L "^($(IFS='|'; echo "${fast_labels[*]}"))\$" -E "$fast_exclude")
