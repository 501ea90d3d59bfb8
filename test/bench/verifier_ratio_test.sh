#!/usr/bin/env bash
# bench/verifier_ratio.sh on a strided pair of lines, two repetitions: a row
# for each line, with its calls and a ratio, and the runs written down.
#
# Usage: verifier_ratio_test.sh SOURCE_DIR WORK BARE VERIFIER [FAULT]
# With FAULT, one of the two programs is replaced by a stand-in that shows
# what the script must refuse to time, and the test passes only if it
# refuses it, saying why, and prints no table:
#   mismatch     a verifier that finds a mismatch
#   other-calls  a bare line that makes other calls than the verifier
# shellcheck disable=SC2016  # the stand-ins are written as they stand
set -euo pipefail
source_dir=$1 work=$2 bare=$3 verifier=$4 fault=${5-}
# shellcheck source=test/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
rm -rf "$work"
mkdir -p "$work"
stride=1048577 calls=4096  # (2**32 - 1) / stride + 1
case $fault in
  "") ;;
  mismatch)
    printf '#!/bin/sh\n%q "$@" >/dev/null\necho "mismatch: x=0x00000000 (0x0p+0) fn=..."\necho "%s passed, 1 failed"\nexit 1\n' \
      "$verifier" $((calls - 1)) >"$work/verifier"
    chmod +x "$work/verifier"
    verifier=$work/verifier ;;
  other-calls)
    printf '#!/bin/sh\n%q "$@" >/dev/null\necho "%s calls, checksum 0x00000000"\n' \
      "$bare" $((calls + 1)) >"$work/bare"
    chmod +x "$work/bare"
    bare=$work/bare ;;
  *) echo "unknown fault $fault"; exit 2 ;;
esac

status=0
"$source_dir/bench/verifier_ratio.sh" --stride=$stride --repetitions=2 --runs="$work/runs" \
  "$bare" "$verifier" >"$work/out" 2>"$work/err" || status=$?

if [ -n "$fault" ]; then
  [ "$status" = 1 ] || fail "exit status $status, expected 1"
  [ ! -s "$work/out" ] || fail "a table was printed: $(cat "$work/out")"
  case $fault in
    mismatch) grep -q 'verifier failed on --fn=4 --rounding=nearest' "$work/err" ||
                fail "the verifier's failure is not named: $(cat "$work/err")"
              grep -q '^4095 passed, 1 failed$' "$work/err" || fail "the verifier's output is not shown" ;;
    other-calls) grep -q 'made different calls on --fn=4 --rounding=nearest: 4096 4097' "$work/err" ||
                   fail "the different calls are not named: $(cat "$work/err")" ;;
  esac
  finish "the planted fault $fault is refused"
  exit 0
fi

[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
number='[0-9]+\.[0-9]{2}'
for line in "value fn=4 nearest" "exponent x=1.5 nearest"; do
  grep -Eq "^\| native \| $line \| $calls \| $number / $number \| $number / $number \| $number / $number \| - \| - \| - \|\$" \
    "$work/out" || fail "no row for the $line line in: $(cat "$work/out")"
done
[ "$(wc -l <"$work/out")" = 2 ] || fail "not two rows: $(cat "$work/out")"
for line in value exponent; do
  for program in bare verifier; do
    [ "$(grep -c "^$line $program [0-9.]*\$" "$work/runs")" = 2 ] ||
      fail "not two runs of $program on the $line line in: $(cat "$work/runs")"
  done
done
finish "two rows, $calls calls each"
