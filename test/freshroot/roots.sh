# shellcheck shell=bash
# Fresh Debian 12 roots for the freshroot tests, made and entered through
# mmdebstrap's unshare mode: in a mount namespace of their own, with /dev
# and /proc of their own, so that nothing of the host's is mounted or
# changed.  The caller defines skip and fail (test/support/checks.sh).

suite=bookworm

# make_root CACHE PACKAGE...: sets root_tarball to a root of the apt
# variant with these packages, made from the mirror the first time and kept
# in CACHE, named by its packages.  Skips where no root can be made.
make_root() {
  local cache=$1 list partial
  shift
  command -v mmdebstrap >/dev/null || skip "no mmdebstrap (Debian package mmdebstrap)"
  list=$(printf '%s\n' "$@" | sort -u | paste -sd,)
  root_tarball=$cache/$suite-${list//,/-}.tar
  [ -s "$root_tarball" ] && return
  mkdir -p "$cache"
  echo "building the root $root_tarball"
  # Each test makes its own partial file, so that two making one root do
  # not write into the same one; the first to finish puts it in place.
  partial=$(mktemp "$root_tarball.XXXXXX")
  if ! mmdebstrap --mode=unshare --variant=apt --include="$list" "$suite" - \
         2>"$partial.log" | mmtarfilter --path-exclude='/dev/*' >"$partial"; then
    rm -f "$partial"
    skip "no Debian root could be built: $(grep -E '^E:' "$partial.log" | tail -n 1)" \
      "(log: $partial.log)"
  fi
  mv -f "$partial" "$root_tarball"
  rm -f "$partial.log"
}

# enter_root TARBALL RUN SCRIPT: unpacks the root anew, copies RUN/work in
# as /work, runs SCRIPT (a path in the root) there as root in a clean
# environment, as on a fresh login, and copies /work/out back to RUN/out.
# What SCRIPT writes to standard output and error is in RUN/mmdebstrap.log.
enter_root() {
  local tarball=$1 run=$2 script=$3
  rm -rf "$run/out"
  # shellcheck disable=SC2016  # the hooks' $1 is mmdebstrap's, expanded when they run
  TMPDIR=$run mmdebstrap --mode=unshare --variant=custom --skip=update \
    --setup-hook="tar-in $tarball /" \
    --customize-hook='mkdir "$1/work"' --customize-hook="sync-in $run/work /work" \
    --customize-hook="chroot \"\$1\" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 sh $script" \
    --customize-hook="copy-out /work/out $run" \
    "$suite" /dev/null >"$run/mmdebstrap.log" 2>&1 ||
    { tail -n 20 "$run/mmdebstrap.log"; fail "could not run in the root"; exit 1; }
}
