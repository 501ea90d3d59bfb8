#!/bin/bash
# The merge job: checks that the records in DIR make one complete run of one
# plan on one library and keeps merge's whole output in DIR/merged.txt.
# Arguments: VERIFIER DIR (absolute paths, seen by every node).
set -euo pipefail
verifier=$1 records=$2

shopt -s nullglob
shard_records=("$records"/shard-*.json)
status=0
"$verifier" merge "${shard_records[@]}" >"$records/merged.txt.partial" 2>&1 || status=$?
mv -f "$records/merged.txt.partial" "$records/merged.txt"
cat "$records/merged.txt"
exit "$status"
