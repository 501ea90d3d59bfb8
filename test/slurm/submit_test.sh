#!/usr/bin/env bash
# submit.sh against stand-ins for sbatch and scancel that log their arguments:
# what it hands to sbatch, one argument each; the merge job's failure to
# submit cancelling the array; and each bad command line refused with status
# 2 and one message before anything is submitted.
#
# Usage: submit_test.sh SUBMIT WORK
set -euo pipefail
submit=$1 work=$2
rm -rf -- "$work"
mkdir -p "$work/bin"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The stand-ins append one line per call to calls.log, arguments separated
# by '|'. sbatch answers job ids 11, then 12 with a cluster name, unless
# SBATCH_REFUSES names the call that fails.
cat >"$work/bin/sbatch" <<'EOF'
#!/usr/bin/env bash
log=$(dirname "$0")/../calls.log
(IFS='|'; echo "sbatch|$*") >>"$log"
call=$(grep -c '^sbatch' "$log")
[ "${SBATCH_REFUSES:-0}" != "$call" ] || { echo "sbatch: error: refused" >&2; exit 1; }
[ "$call" = 1 ] && echo 11 || echo "12;cluster"
EOF
cat >"$work/bin/scancel" <<'EOF'
#!/usr/bin/env bash
(IFS='|'; echo "scancel|$*") >>"$(dirname "$0")/../calls.log"
EOF
chmod +x "$work/bin/sbatch" "$work/bin/scancel"
export PATH=$work/bin:$PATH

verifier=$work/verifier
printf '#!/bin/sh\n' >"$verifier"
chmod +x "$verifier"
printf '' >"$work/not-executable"
here=$(cd "$(dirname "$submit")" && pwd)

# A records path with a space and shell syntax in it, and a verifier option
# with both, must reach sbatch unchanged.
records="$work/records; \$(exit 3) dir"
: >"$work/calls.log"
output=$("$submit" --verifier="$verifier" --shards=5 --records="$records" --throttle=2 \
  --cpus-per-task=3 --sbatch-option=--partition=long --sbatch-option=--time=1:00 \
  -- --x='1.5; $(exit 3)' --rounding=nearest 2>&1) || fail "a valid submission: $output"
[ "$output" = $'array 11\nmerge 12' ] || fail "printed '$output'"
[ -d "$records" ] || fail "the records directory was not created"
expected="sbatch|--parsable|--partition=long|--time=1:00|--job-name=scalbf-shards|--array=0-4%2|\
--cpus-per-task=3|--output=$records/shard-%a.log|$here/shard.sbatch|$verifier|$records|5|\
--x=1.5; \$(exit 3)|--rounding=nearest
sbatch|--parsable|--partition=long|--time=1:00|--job-name=scalbf-merge|--dependency=afterok:11|\
--kill-on-invalid-dep=yes|--output=$records/merge.log|$here/merge.sbatch|$verifier|$records"
[ "$(cat "$work/calls.log")" = "$expected" ] ||
  fail "sbatch was called as"$'\n'"$(cat "$work/calls.log")"$'\n'"not"$'\n'"$expected"

: >"$work/calls.log"
"$submit" --verifier="$verifier" --shards=12 --records="$work/r" --only=3,7-9 >/dev/null ||
  fail "a submission of some shards"
grep -q '^sbatch|.*|--array=3,7-9|' "$work/calls.log" || fail "--only=3,7-9: $(cat "$work/calls.log")"

# The merge job refused: the array is cancelled, status 1.
: >"$work/calls.log"
status=0
SBATCH_REFUSES=2 "$submit" --verifier="$verifier" --shards=2 --records="$work/r" \
  >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a refused merge job: status $status, want 1"
[ "$(tail -n 1 "$work/calls.log")" = "scancel|11" ] || fail "a refused merge job: $(cat "$work/calls.log")"

# refused MESSAGE ARGUMENT...: status 2, MESSAGE as the one line on standard
# error, and no call to sbatch.
refused() {
  local message=$1 status=0 stderr
  shift
  : >"$work/calls.log"
  stderr=$("$submit" "$@" 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 2 ] && [ "$stderr" = "submit.sh: $message" ] && [ ! -s "$work/calls.log" ] ||
    fail "$* -> status $status, '$stderr', sbatch calls: $(cat "$work/calls.log")"
}
ok=(--verifier="$verifier" --records="$work/r")
refused "invalid --shards '0' (want a positive integer)" "${ok[@]}" --shards=0
refused "invalid --shards '-3' (want a positive integer)" "${ok[@]}" --shards=-3
refused "invalid --shards '4x' (want a positive integer)" "${ok[@]}" --shards=4x
refused "invalid --shards '' (want a positive integer)" "${ok[@]}"
refused "--verifier=PATH is required" --records="$work/r" --shards=4
refused "--verifier '$work/missing' is not an executable file" --verifier="$work/missing" --records="$work/r" --shards=4
refused "--verifier '$work/not-executable' is not an executable file" --verifier="$work/not-executable" --records="$work/r" --shards=4
refused "--records=DIR is required" --verifier="$verifier" --shards=4
refused "--records '$work/r%j' must not contain '%'" --verifier="$verifier" --records="$work/r%j" --shards=4
refused "invalid --throttle '0'" "${ok[@]}" --shards=4 --throttle=0
refused "invalid --cpus-per-task 'all'" "${ok[@]}" --shards=4 --cpus-per-task=all
refused "--only item '4' is not within 0-3" "${ok[@]}" --shards=4 --only=1,4
refused "--only item '3-1' is not within 0-3" "${ok[@]}" --shards=4 --only=3-1
refused "invalid --only item '01'" "${ok[@]}" --shards=4 --only=01
refused "invalid --only item ''" "${ok[@]}" --shards=4 --only=1,,2
refused "--sbatch-option '--array=0-9' is set by submit.sh itself" "${ok[@]}" --shards=4 --sbatch-option=--array=0-9
refused "--sbatch-option '--dependency=afterany:1' is set by submit.sh itself" "${ok[@]}" --shards=4 --sbatch-option=--dependency=afterany:1
refused "scalbf-exhaustive option '--shard=0/2' is set by submit.sh itself" "${ok[@]}" --shards=4 -- --shard=0/2
refused "scalbf-exhaustive option '--threads=8' is set by submit.sh itself" "${ok[@]}" --shards=4 -- --threads=8
refused "scalbf-exhaustive option '--record=x.json' is set by submit.sh itself" "${ok[@]}" --shards=4 -- --record=x.json
refused "unknown option '--shard=4' (see --help)" "${ok[@]}" --shard=4

((failures == 0)) || exit 1
echo "submit.sh: every check passed"
