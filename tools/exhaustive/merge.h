// merge.h -- scalbf-exhaustive merge RECORD...
#ifndef SCALBF_EXHAUSTIVE_MERGE_H
#define SCALBF_EXHAUSTIVE_MERGE_H

#include <span>

namespace scalbf_exhaustive {

// merge [--partial] RECORD...: checks that the records make one complete run
// (with --partial, parts of one run) and prints its totals; returns the exit
// status: 0 if every call of the plan was made and passed, 1 on a mismatch
// or a set that is not one run, 2 for a record that cannot be read or is
// not one, 3 if every call made passed but some were not made (shards
// missing from a --partial set, or a call sweep that was not run).
int run_merge(std::span<char* const> args);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_MERGE_H
