#!/usr/bin/env bash
# A page's command blocks in a fresh Debian 12 root that has only the
# packages the page says to install: the root is made of the words after
# "apt-get install" in the page's blocks run as root (test/docs/examples.py
# packages), which is what running those lines in a fresh root does; then
# every runnable block runs there, in order, as root and as written (with
# its mark's replacements), those run as root among them (where the
# install line itself finds everything there), in a clone of this tree
# with the work tree's changes.  Each command's output and exit status
# come back and are judged as the docs.run tests judge theirs, and the
# clone must be left unchanged.
#
# Usage: check_page.sh SOURCE_DIR WORK PAGE [CHECK...]
#   PAGE            relative to SOURCE_DIR, or absolute (a planted page)
#   --absent=PATH   no PATH in the root after the blocks ran
#   --printed=REGEX the output of some command matches REGEX (grep -E)
#   --plant=FILE:SED  the clone's FILE changed by the sed script SED first,
#                   committed: a planted fault, which the checks must find
# The root is made once, as a tarball in WORK/../cache shared by the
# freshroot tests, and unpacked anew in WORK for each run (roots.sh).
# Exit status 77 means skipped: no mmdebstrap, no root could be built, no
# git work tree of its own to clone, or no python3 here to read the page.
set -euo pipefail
source_dir=$1 work=$2 page=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
skip() {
  echo "skipped: $*"
  exit 77
}
# shellcheck source=test/support/checks.sh
source "$here/../support/checks.sh"
# shellcheck source=test/freshroot/roots.sh
source "$here/roots.sh"

top_level=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) &&
  [ "$(realpath "$top_level")" = "$(realpath "$source_dir")" ] ||
  skip "$source_dir is not a git work tree of its own, to clone"
command -v python3 >/dev/null || skip "no python3 (Debian package python3), to read the page"
[[ $page == /* ]] || page=$source_dir/$page
examples=("python3" "$source_dir/test/docs/examples.py")

mapfile -t packages < <("${examples[@]}" packages "$page")
((${#packages[@]})) || { echo "FAILED: $page names no package to install (apt-get install)"; exit 1; }
make_root "$work/../cache" "${packages[@]}"

rm -rf "$work"
mkdir -p "$work/work"
clone=$work/work/scalbf
"$source_dir/scripts/lib/clone_work_tree.sh" "$source_dir" "$clone" --commit
absent=() printed=()
for check in "$@"; do
  case $check in
    --absent=?*) absent+=("${check#--absent=}") ;;
    --printed=?*) printed+=("${check#--printed=}") ;;
    --plant=?*:?*)
      planted=${check#--plant=}
      sed -i "${planted#*:}" "$clone/${planted%%:*}"
      [ -n "$(git -C "$clone" status --porcelain)" ] ||
        { echo "FAILED: the planted change $planted changes nothing"; exit 1; }
      git -C "$clone" -c user.name="Planted fault" -c user.email=planted@localhost \
        commit --quiet -am "A planted fault: $planted" ;;
    *) echo "FAILED: unknown check $check"; exit 2 ;;
  esac
done
{
  "${examples[@]}" script --clone=/work/scalbf "$page"
  for path in "${absent[@]}"; do
    printf '[ ! -e %q ] || echo %q >>/work/out/present\n' "$path" "$path"
  done
} >"$work/work/run.sh"
enter_root "$root_tarball" "$work" /work/run.sh

echo "the root: ${packages[*]}"
"${examples[@]}" judge --results="$work/out" "$page" || fail "the page's blocks, as above"
[ ! -s "$work/out/present" ] || fail "there after the blocks ran: $(paste -sd' ' "$work/out/present")"
for pattern in "${printed[@]}"; do
  cat "$work/out/"*.out 2>/dev/null | grep -qE -- "$pattern" || fail "no command printed /$pattern/"
done
finish "$(basename "$page") in a fresh root: every check passed"
