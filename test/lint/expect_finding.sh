#!/usr/bin/env bash
# expect_finding.sh FINDING COMMAND...: runs a linter on a planted file, and
# succeeds only when it fails with status 1 and reports FINDING (the id of
# the planted finding), so that neither a linter that finds nothing nor one
# that fails for another cause passes for one that works.
finding=$1
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if ((status != 1)); then
  echo "expected status 1, got $status"
  exit 1
fi
if [[ $output != *"$finding"* ]]; then
  echo "expected the finding $finding"
  exit 1
fi
