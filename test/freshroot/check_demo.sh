#!/usr/bin/env bash
# scripts/demo.sh 1.5 4 in a fresh Debian 12 root that has only g++, cmake,
# git and make: a clone of this tree there builds the probe, installs
# nothing on the way and prints the row of 1.5 * 2**4; the root lacks
# nlohmann-json and CLI11, and the configure step says that it leaves the
# verifier out.
#
# Usage: check_demo.sh SOURCE_DIR WORK
# The root is made once by mmdebstrap, as a tarball in WORK/cache, and each
# run unpacks it anew in WORK/run and enters it through mmdebstrap again, in
# its unshare mode: in a mount namespace of its own, with /dev and /proc of
# its own, so that nothing of the host's is mounted or changed.  The clone
# carries the work tree's changes (scripts/lib/clone_work_tree.sh).
# Exit status 77 means skipped: no mmdebstrap, no root could be built, or no
# git work tree of its own to clone.
set -euo pipefail
source_dir=$1 work=$2
skip() {
  echo "skipped: $*"
  exit 77
}

command -v mmdebstrap >/dev/null || skip "no mmdebstrap (Debian package mmdebstrap)"
top_level=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) &&
  [ "$(realpath "$top_level")" = "$(realpath "$source_dir")" ] ||
  skip "$source_dir is not a git work tree of its own, to clone"

suite=bookworm
packages=g++,cmake,git,ca-certificates,make
cache=$work/cache/$suite-${packages//,/-}.tar
if [ ! -s "$cache" ]; then
  mkdir -p "$work/cache"
  echo "building the root $cache"
  if ! mmdebstrap --mode=unshare --variant=apt --include="$packages" "$suite" - \
         2>"$work/cache/mmdebstrap.log" |
       mmtarfilter --path-exclude='/dev/*' >"$cache.partial"; then
    rm -f "$cache.partial"
    skip "no Debian root could be built: $(grep -E '^E:' "$work/cache/mmdebstrap.log" | tail -n 1)" \
      "(log: $work/cache/mmdebstrap.log)"
  fi
  mv "$cache.partial" "$cache"
fi

run=$work/run
rm -rf "$run"
mkdir -p "$run/work/out"
"$source_dir/scripts/lib/clone_work_tree.sh" "$source_dir" "$run/work/src"
cp "$(dirname "$0")/in_root.sh" "$run/work/"

# A clean environment in the root, as on a fresh login.
# shellcheck disable=SC2016  # the hooks' $1 is mmdebstrap's, expanded when they run
TMPDIR=$run mmdebstrap --mode=unshare --variant=custom --skip=update \
  --setup-hook="tar-in $cache /" \
  --customize-hook='mkdir "$1/work"' --customize-hook="sync-in $run/work /work" \
  --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 sh /work/in_root.sh' \
  --customize-hook="copy-out /work/out $run" \
  "$suite" /dev/null >"$run/mmdebstrap.log" 2>&1 ||
  { tail -n 20 "$run/mmdebstrap.log"; echo "FAILED: could not run in the root"; exit 1; }

out=$run/out
# shellcheck source=test/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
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
