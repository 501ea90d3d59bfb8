#!/usr/bin/env bash
# The README's two commands as a user without root meets them on a system
# that lacks their packages: each names the missing packages and the command
# that installs them on one line of standard error, and exits 2 before
# building anything, saying why it did not install them; the demo installs
# through sudo where sudo may be used, the test command never (it says so),
# and an install says in one line what it installed, apt-get's output going
# to a log.  --quick names the command that includes a cell it leaves out.
# Also the test command's --help (every cell, what --install-services does,
# every column of its closing table) and its refusal of an unknown option.
#
# Usage: refusals_test.sh SOURCE_DIR WORK [FAULT]
# With FAULT the checks run on a copy of the scripts with that fault planted,
# and the test passes only if they find it:
#   sudo-always     the demo goes through sudo whether or not it may be used
#   every-package   the test command asks for every cell's packages
#   sudo-unexplained  the test command does not say why it uses no sudo
#   install-noise   apt-get's output shown, not sent to the log
#   left-out-cell   --quick leaves out ppc without naming the command
#   help-column     --help leaves a column of the table unexplained
# The scripts run with a PATH of their own: the few tools they use before
# installing anything, an id that says the user is not root, an apt-get that
# notes each call and fails to install (or, where told to, installs, saying
# much), and a sudo that is missing, refuses, or runs what it is given.  No
# compiler, CMake or make is on it, and c++ finds no header, so every
# package whose part is a command or a header is missing.
# shellcheck disable=SC2016  # the fakes and the faults are written as they stand
set -euo pipefail
source_dir=$1 work=$2 fault=${3-}
# shellcheck source=test/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
rm -rf "$work"
mkdir -p "$work/bin"
if [ -n "$fault" ]; then
  mkdir -p "$work/src"
  cp -R "$source_dir/scripts" "$work/src/"
  original=$source_dir source_dir=$work/src
  case $fault in
    sudo-always) sed -i 's/why=$(sudo_unusable)/why=$(:)/' "$source_dir/scripts/lib/packages.sh" ;;
    every-package) sed -i 's/for name in "${selected\[@\]}"; do packages_of/for name in "${cells[@]}"; do packages_of/' \
      "$source_dir/scripts/test.sh" ;;
    sudo-unexplained) sed -i 's/why="not root, and $no_sudo"/why="not root"/' \
      "$source_dir/scripts/lib/packages.sh" ;;
    install-noise) sed -i 's/} <\/dev\/null >"$log" 2>&1 || status=$?/} || status=$?/' \
      "$source_dir/scripts/lib/packages.sh" ;;
    left-out-cell) sed -i 's/: scripts\/test.sh --quick --cells=native,ppc includes it"/"/' \
      "$source_dir/scripts/test.sh" ;;
    help-column) sed -i 's/^"skipped" count its tests; "sweep passed" and the "failed" after it count$/"skipped" count its tests; the next two count/' \
      "$source_dir/scripts/test.sh" ;;
    *) echo "unknown fault $fault"; exit 2 ;;
  esac
  if diff -rq "$original/scripts" "$source_dir/scripts" >/dev/null; then
    echo "FAILED: the fault $fault changes nothing"
    exit 1
  fi
fi
bin=$work/bin calls=$work/calls

for tool in bash env true dirname nproc awk paste tail sort fold grep sed cat mktemp; do
  ln -s "$(type -P "$tool")" "$bin/$tool"
done
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || exec %q "$@"\n' "$(type -P id)" >"$bin/id"
# apt-get: an install fails, unless $work/apt-installs is there; then it
# prints as much as dpkg does, and a summary.
cat >"$bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>$(printf %q "$calls")
[ "\$1" = update ] && exit 0
[ -e $(printf %q "$work/apt-installs") ] || { echo "E: Unable to locate package"; exit 100; }
i=0
while [ \$i -lt 300 ]; do echo "Unpacking dependency-\$i"; i=\$((i + 1)); done
echo "0 upgraded, 57 newly installed, 0 to remove and 0 not upgraded."
EOF
chmod +x "$bin/id" "$bin/apt-get"

# set_sudo missing|refuses|works
set_sudo() {
  rm -f "$bin/sudo"
  case $1 in
    refuses) printf '#!/bin/sh\necho "sudo $*" >>%q\necho "sudo: a password is required" >&2\nexit 1\n' \
      "$calls" >"$bin/sudo" ;;
    works) printf '#!/bin/sh\necho "sudo $*" >>%q\n[ "$1" != -n ] || shift\nexec "$@"\n' \
      "$calls" >"$bin/sudo" ;;
  esac
  [ ! -e "$bin/sudo" ] || chmod +x "$bin/sudo"
}

# run_script SUDO SCRIPT ARGUMENT...: runs it as that user would, in a
# clean environment; sets status, out, err and what apt-get and sudo saw.
run_script() {
  set_sudo "$1"
  shown="scripts/${*:2} (sudo $1)"
  shift
  rm -f "$calls"
  status=0
  (cd "$source_dir" && env -i PATH="$bin" HOME="$work" TMPDIR="$work" SCALBF_BUILD_DIR="$work/build" \
    bash "scripts/$1" "${@:2}") >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out") err=$(cat "$work/err") seen=$(cat "$calls" 2>/dev/null || true)
}

# expect_refusal PACKAGE...: the run refused as it should, naming each
# PACKAGE (a word of the line) among those to install.
expect_refusal() {
  [ "$status" = 2 ] || fail "$shown: exit status $status, not 2"
  [[ $err != *$'\n'* && -n $err ]] || fail "$shown: not one line on standard error: $err"
  [ -z "$out" ] || fail "$shown: printed on standard output: $out"
  [ ! -e "$work/build" ] || fail "$shown: made its build folder"
  ! grep -q 'apt-get' <<<"$seen" || fail "$shown: ran $seen"
  local command package
  command=${err##*apt-get install }
  [ "$command" != "$err" ] || fail "$shown: no 'apt-get install' command: $err"
  [[ $command != *'  '* && $command != ' '* ]] || fail "$shown: an empty package name: $err"
  for package in "$@"; do
    [[ " $command " == *" $package "* ]] || fail "$shown: does not name $package: $err"
  done
}
# expect_not_named PACKAGE...
expect_not_named() {
  local package
  for package in "$@"; do
    [[ " ${err##*apt-get install } " != *" $package "* ]] || fail "$shown: names $package: $err"
  done
}

# expect_reason WHY: the refusal says why nothing was installed.
expect_reason() {
  [[ $err == *"; not installed ($1)"* ]] || fail "$shown: does not say '$1': $err"
}
test_reason="not root, and scripts/test.sh uses sudo only with --install-services"

for sudo_kind in missing refuses; do
  run_script "$sudo_kind" demo.sh 1.5 4
  expect_refusal g++ cmake make
  [ "$sudo_kind" = missing ] && expect_reason "not root, and no sudo" ||
    expect_reason "not root, and sudo refuses"
  run_script "$sudo_kind" test.sh
  expect_refusal g++ cmake make git pkgconf python3 groff file dpkg-dev g++-powerpc-linux-gnu qemu-user \
    clang-16 g++-mips-linux-gnu
  expect_reason "$test_reason"
done
# Where sudo may be used the demo installs through it what it lacks, and
# stops when that fails.
run_script works demo.sh 1.5 4
[ "$status" != 0 ] || fail "$shown: exit status 0 with apt-get failing"
[ ! -e "$work/build" ] || fail "$shown: made its build folder"
grep -qx 'apt-get install -y -q --no-install-recommends g++ cmake make' <<<"$seen" ||
  fail "$shown: did not install g++ cmake make through sudo: $seen"
grep -q '^sudo .*apt-get install' <<<"$seen" || fail "$shown: apt-get not through sudo: $seen"
grep -q "^scripts/demo.sh: apt-get failed with exit status 100; the end of $work/scalbf-packages\..*\.log:\$" \
  <<<"$err" || fail "$shown: does not say that apt-get failed, and where its output is: $err"
# An install that works says what it installed in one line, and where
# apt-get's output is, which shows nowhere else.
touch "$work/apt-installs"
run_script works demo.sh 1.5 4
rm "$work/apt-installs"
log=$(sed -n "s/^Installing Debian packages: .*; apt-get's output: //p" <<<"$out")
[ -n "$log" ] && grep -q '^Unpacking dependency-299$' "$log" 2>/dev/null ||
  fail "$shown: apt-get's output is not in the log it names: $out"
grep -qx "Installed g++ cmake make (57 packages in all, with what they need)" <<<"$out" ||
  fail "$shown: no line saying what it installed: $out"
! grep -q 'Unpacking' <<<"$out$err" || fail "$shown: shows apt-get's output: $out$err"
# The test command does not call sudo, and asks for the chosen cells' packages alone.
run_script works test.sh --quick
[[ $out == "== leaving out ppc, which needs g++-powerpc-linux-gnu qemu-user"*": scripts/test.sh --quick --cells=native,ppc includes it" ]] ||
  fail "$shown: does not say which command includes the cell it leaves out: $out"
out=""
expect_refusal g++ cmake make libmpfr-dev
expect_reason "$test_reason"
expect_not_named g++-powerpc-linux-gnu qemu-user clang-16 clang-14 lintian groff file dpkg-dev
[ -z "$seen" ] || fail "$shown: ran $seen"
run_script works test.sh --cells=i686
expect_refusal g++ cmake make g++-i686-linux-gnu qemu-user
expect_not_named libmpfr-dev clang-16 g++-powerpc-linux-gnu jq
# A cell brings its core rows, which need jq; a row alone needs its cell's too.
run_script works test.sh --cells=ppc
expect_refusal g++-powerpc-linux-gnu qemu-user jq
run_script works test.sh --cells=ppc@7400
expect_refusal g++-powerpc-linux-gnu qemu-user jq
expect_not_named libmpfr-dev

# --help: every cell and row, with what each needs, and the fast suite.
run_script missing test.sh --help
[ "$status" = 0 ] || fail "$shown: exit status $status"
for cell in native ubsan tsan ppc clang-mips clang14 standin ppc@CPU; do
  grep -q "^$cell " <<<"$out" || fail "$shown: no line for $cell"
done
grep -q '^ppc  *g++-powerpc-linux-gnu qemu-user' <<<"$out" || fail "$shown: not what ppc needs"
grep -q "fast suite: ctest -L '\^(cases|" <<<"$out" || fail "$shown: not the fast suite"
grep -A 2 '^  --install-services ' <<<"$out" | grep -q 'through sudo' ||
  fail "$shown: does not say that --install-services installs through sudo"
# Every column of the closing table, as the table's header names them.
header=$(grep -A 1 '^    printf name " %7s' "$source_dir/scripts/test.sh" | tr '\n' ' ')
header=${header#*'\n",'}
columns=()
while [[ $header =~ \"([^\"]+)\"(.*) ]]; do
  columns+=("${BASH_REMATCH[1]}") header=${BASH_REMATCH[2]}
done
((${#columns[@]} >= 8)) || fail "the closing table's header not found in scripts/test.sh"
for column in "${columns[@]:1}"; do
  tr '\n' ' ' <<<"$out" | grep -qF "\"$column\"" || fail "$shown: does not explain the column \"$column\""
done
run_script missing test.sh --frobnicate
[ "$status" = 2 ] && grep -q '^usage: scripts/test.sh' <<<"$err" ||
  fail "$shown: exit status $status, $err"
if [ -n "$fault" ]; then
  ((failures > 0)) || { echo "FAILED: the planted fault $fault went unnoticed"; exit 1; }
  echo "the planted fault $fault is found by $failures checks"
  exit 0
fi
finish "the refusals name what to install, and nothing is built"
