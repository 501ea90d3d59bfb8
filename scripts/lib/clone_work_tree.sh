#!/usr/bin/env bash
# clone_work_tree.sh SOURCE_DIR DEST [--commit]: clones the git work tree
# SOURCE_DIR into DEST with what the work tree changes of HEAD, its new
# files among them (not the ignored ones), so that a test of the tree as a
# user would clone it sees the tree under test; --commit commits those
# changes in DEST.  Nothing is written to SOURCE_DIR's repository.
set -euo pipefail
source_dir=$1 dest=$2 commit=${3-}
git clone --quiet --no-checkout "$source_dir" "$dest"
git -C "$dest" checkout --quiet --detach "$(git -C "$source_dir" rev-parse HEAD)"
changes=$(mktemp)
trap 'rm -f "$changes"' EXIT
git -C "$source_dir" diff HEAD --binary >"$changes"
[ ! -s "$changes" ] || git -C "$dest" apply "$changes"
git -C "$source_dir" ls-files -z --others --exclude-standard |
  tar -C "$source_dir" --null -T - -cf - | tar -C "$dest" -xf -
if [ "$commit" = --commit ] && [ -n "$(git -C "$dest" status --porcelain)" ]; then
  git -C "$dest" add -A
  git -C "$dest" -c user.name="Work tree" -c user.email=work-tree@localhost \
    commit --quiet -m "The work tree's changes"
fi
