#!/usr/bin/env bash
# scripts/demo.sh 1.5 4 in a fresh Debian 12 root that has only g++, cmake,
# git and make: a clone of this tree there builds the probe, installs
# nothing on the way and prints the row of 1.5 * 2**4; the root lacks
# nlohmann-json and CLI11, and the configure step says that it leaves the
# verifier out.
#
# Usage: check_demo.sh SOURCE_DIR WORK
# The root is made once, as a tarball in WORK/cache, and each run unpacks
# it anew in WORK/run (roots.sh).  The clone carries the work tree's
# changes (scripts/lib/clone_work_tree.sh).
# Exit status 77 means skipped: no mmdebstrap, no root could be built, or no
# git work tree of its own to clone.
set -euo pipefail
source_dir=$1 work=$2
skip() {
  echo "skipped: $*"
  exit 77
}

top_level=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) &&
  [ "$(realpath "$top_level")" = "$(realpath "$source_dir")" ] ||
  skip "$source_dir is not a git work tree of its own, to clone"
# shellcheck source=test/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
# shellcheck source=test/freshroot/roots.sh
source "$(dirname "$0")/roots.sh"
make_root "$work/cache" g++ cmake git ca-certificates make

run=$work/run
rm -rf "$run"
mkdir -p "$run/work/out"
"$source_dir/scripts/lib/clone_work_tree.sh" "$source_dir" "$run/work/src"
cp "$(dirname "$0")/in_root.sh" "$run/work/"
enter_root "$root_tarball" "$run" /work/in_root.sh

out=$run/out
[ ! -s "$out/present-headers.txt" ] ||
  fail "the root is not fresh: it has $(paste -sd' ' "$out/present-headers.txt")"
cat "$out/demo.txt"
[ "$(cat "$out/demo.status")" = 0 ] || fail "scripts/demo.sh 1.5 4 exited with $(cat "$out/demo.status")"
grep -qE '^nearest +0x1\.8p\+4 +24 +0x41c00000 +none$' "$out/demo.txt" ||
  fail "no row 'nearest 0x1.8p+4 24 0x41c00000 none'"
! grep -q '^Installing Debian packages' "$out/demo.txt" ||
  fail "the demo installed packages that the root has"
grep -E '^-- Leaving out scalbf-exhaustive' "$out/configure.txt" ||
  fail "the configure step does not say that it leaves the verifier out:"$'\n'"$(cat "$out/configure.txt")"
finish "fresh root: every check passed"
