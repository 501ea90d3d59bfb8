#!/usr/bin/env bash
# A git archive of this tree, committed inside another project's git
# repository as that project vendors it:
#   - built there, its $Id$ string names the archived commit (from
#     cmake/archive-commit, which git archive fills in) and not the other
#     repository's, and its own quick tests pass (labels artefacts and
#     cases), artefacts.library among them expecting that form;
#   - the same copy without what git archive filled in, as a copy of a
#     checkout is, says that its revision is unknown, and artefacts.library
#     expects that.
# The archive is of a clone that commits the work tree's changes
# (scripts/lib/clone_work_tree.sh).
#
# Usage: check_vendored.sh SOURCE_DIR WORK C_COMPILER CXX_COMPILER JOBS
# Exit status 77 means skipped: no git work tree of its own to archive.
set -euo pipefail
source_dir=$1 work=$2 cc=$3 cxx=$4 jobs=$5
[[ $work == /* && -n ${work#/} ]] || { echo "WORK must be an absolute directory" >&2; exit 2; }
top_level=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) &&
  [ "$(realpath "$top_level")" = "$(realpath "$source_dir")" ] ||
  { echo "skipped: $source_dir is not a git work tree of its own, to archive"; exit 77; }
rm -rf -- "$work"
mkdir -p "$work"
# shellcheck source=test/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
# in_log NAME COMMAND...: runs COMMAND with its output in WORK/NAME.log,
# shown if it fails.
in_log() {
  local log=$work/$1.log
  shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log"; echo "FAILED: $*"; exit 1; }
}
# ident LIBRARY: the library's $Id$ string.
# shellcheck disable=SC2016  # a literal $Id$
ident() { grep -ao '\$Id: [^$]* \$' "$1" | head -n 1; }

"$source_dir/scripts/lib/clone_work_tree.sh" "$source_dir" "$work/clone" --commit
archived=$(git -C "$work/clone" rev-parse --short HEAD)

parent=$work/parent
git init --quiet "$parent"
mkdir -p "$parent/third_party/scalbf"
git -C "$work/clone" archive HEAD | tar -C "$parent/third_party/scalbf" -xf -
echo "A project that vendors scalbf." >"$parent/README"
git -C "$parent" add -A
git -C "$parent" -c user.name=Parent -c user.email=parent@localhost commit --quiet -m "Vendor scalbf"
parent_commit=$(git -C "$parent" rev-parse HEAD)

vendored=$parent/third_party/scalbf
build=$work/build
in_log configure cmake -S "$vendored" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DSCALBF_WARNINGS_AS_ERRORS=ON \
  -DSCALBF_BUILD_VERIFIER=OFF -DSCALBF_TEST_LABELS=cases
in_log build cmake --build "$build" -j "$jobs"
library=$build/lib/libm/libscalbf.so
id=$(ident "$library")
echo "vendored archive: $id"
[[ $id == "\$Id: e_scalbf.cpp archive $archived "* ]] ||
  fail "the ident does not name the archived commit $archived"
[[ $id != *"${parent_commit:0:7}"* ]] || fail "the ident names the parent's commit $parent_commit"
in_log tests ctest --test-dir "$build" -L '^(artefacts|cases)$' -j "$jobs" --no-tests=error
grep -q 'artefacts\.library .*Passed' "$work/tests.log" || fail "artefacts.library did not run"
echo "vendored archive: $(grep 'tests passed' "$work/tests.log")"

# What git archive wrote, taken back: the copy of a checkout.
git -C "$work/clone" show HEAD:cmake/archive-commit >"$vendored/cmake/archive-commit"
in_log configure-copy cmake -S "$vendored" -B "$work/build-copy" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DSCALBF_BUILD_TOOLS=OFF \
  -DSCALBF_TEST_LABELS=cases
in_log build-copy cmake --build "$work/build-copy" --target scalbf scalbf_static -j "$jobs"
id=$(ident "$work/build-copy/lib/libm/libscalbf.so")
echo "vendored copy: $id"
# shellcheck disable=SC2016  # a literal $Id$
[[ $id == '$Id: e_scalbf.cpp unknown revision: '* ]] || fail "the ident does not say it is unknown"
in_log tests-copy ctest --test-dir "$work/build-copy" -R '^artefacts\.library$' --no-tests=error

finish "vendored copy: every check passed"
