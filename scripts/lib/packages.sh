# shellcheck shell=bash disable=SC2034  # the lists are read by the scripts that source this
# The Debian packages of each command, and ensure_packages, which installs
# those missing.

# scripts/demo.sh: the library and the probe need the compiler, and make for
# CMake's default generator (cmake only recommends it, and apt leaves it out).
demo_packages=(g++ cmake make)
# scripts/test.sh: what every cell needs for its fast suite (the compiler,
# CMake, GoogleTest, the verifier's libraries, git for the $Id$ string and
# the clones, pkg-config for the installed tree, python3 and its z3 module
# for the check of x's reads), and what each kind of cell adds
# (test_cell_packages).
test_packages=(g++ cmake make git pkgconf libgtest-dev nlohmann-json3-dev libcli11-dev python3
  python3-z3)
# ... the tests that skip without them: lintian for the packages, mmdebstrap
# for the demo on a fresh Debian root, the static analysers of the lint tests
# (the native cell's).
test_optional_packages=(lintian mmdebstrap clang-tidy-16 cppcheck shellcheck python3-pyflakes
  pycodestyle)
# ... and the system services the Slurm cluster test starts for itself, only
# with scripts/test.sh --install-services, installed without being started.
test_service_packages=(slurmctld slurmd slurm-client munge)

# test_cell_packages CELL [TRIPLET [FAST]]: the packages that a cell of
# scripts/test.sh needs beyond test_packages, separated by white space;
# TRIPLET is the target of a cross cell, and FAST=1 asks for those of its
# fast suite alone (scripts/lib/fast_suite.sh).  A core row (ppc@7400) needs
# its cell's, and jq, with which scripts/test.sh lists the cell's tests.
test_cell_packages() {
  local cell=$1 triplet=${2-} fast=${3-0}
  case $cell in
    native | ubsan | standin | clang14 | clang16) echo libmpfr-dev ;;&
    clang14 | clang16) echo "clang-${cell#clang}" ;;
    clang-*) echo clang-16 ;;
  esac
  # A cross cell: the target's GCC (clang builds with its libraries too),
  # qemu-user to run what it builds, and GoogleTest's sources to build it.
  [ -z "$triplet" ] || echo "g++-$triplet" qemu-user googletest
  ((fast)) && return
  case $cell in
    ubsan | tsan | *@*) ;;
    *) echo groff ;;  # the manual pages' tests
  esac
  case $cell in
    *@*) echo jq ;;
    native) echo file dpkg-dev ;;  # the packages' tests
    clang14 | clang16) echo "libclang-rt-${cell#clang}-dev" ;;  # libFuzzer
  esac
}

# scripts/package.sh, for every target and for PowerPC besides.
package_packages=(g++ cmake make dpkg-dev file nlohmann-json3-dev libcli11-dev)
package_powerpc_packages=(g++-powerpc-linux-gnu qemu-user)
# scripts/bench.sh, and bench/count_cells.sh and bench/count_emulated.sh;
# scripts/bench.sh --verifier adds the verifier's libraries, and the PowerPC
# compiler and qemu-user for its emulated half.
bench_packages=(g++ cmake make libbenchmark-dev valgrind jq)
bench_verifier_packages=(nlohmann-json3-dev libcli11-dev)
bench_powerpc_packages=(g++-powerpc-linux-gnu qemu-user)
count_cells_packages=(cmake make qemu-user)
count_emulated_packages=(qemu-user)

# ensure_packages [--no-sudo=WHY] [--optional] [--hold-services] PACKAGE...
# Installs the Debian packages whose tools are missing, saying which and
# why, with apt-get as root and otherwise through sudo, where sudo may be
# used (without a password, or with one typed at the terminal).  A package
# counts as present when what the scripts use from it is there (a command on
# PATH, a header the C++ compiler finds, a source tree), so a machine that
# has the tools without Debian's package database needs nothing; a package
# not listed in missing_from_package is looked up in that database.
# apt-get's output goes to a log, whose path it names; it says in one line
# what it installed, and shows the end of the log where apt-get fails.
#   --no-sudo=WHY    not as root: only say what is missing and how to get
#                    it, and WHY sudo is not used
#   --optional       what is missing and not installed is no failure
#   --hold-services  no service of the packages is started (policy-rc.d)
# With SCALBF_INSTALL_PACKAGES=no nothing is installed.  What it does not
# install it names on one line of standard error, with the command that
# installs it, and returns 2 (0 with --optional), before the caller has
# built anything.
ensure_packages() {
  local no_sudo="" optional=0 hold=0
  while [[ ${1-} == --* ]]; do
    case $1 in
      --no-sudo=?*) no_sudo=${1#--no-sudo=} ;;
      --optional) optional=1 ;;
      --hold-services) hold=1 ;;
      *) echo "ensure_packages: unknown option $1" >&2; return 2 ;;
    esac
    shift
  done
  local missing=() reasons=() package reason
  for package in "$@"; do
    reason=$(missing_from_package "$package") || continue
    missing+=("$package")
    reasons+=("$package ($reason)")
  done
  ((${#missing[@]})) || return 0
  local as_root=() why=""
  if [ "${SCALBF_INSTALL_PACKAGES-}" = no ]; then
    why="SCALBF_INSTALL_PACKAGES=no"
  elif ! command -v apt-get >/dev/null; then
    why="no apt-get"
  elif [ "$(id -u)" -ne 0 ]; then
    if [ -n "$no_sudo" ]; then
      why="not root, and $no_sudo"
    elif ! why=$(sudo_unusable); then
      as_root=(sudo)
    fi
  fi
  if [ -n "$why" ]; then
    local list consequence=""
    list=$(printf '%s, ' "${reasons[@]}")
    ((optional)) && consequence=", and the tests that need them skip"
    echo "$0: missing Debian packages: ${list%, }; not installed ($why)$consequence." \
      "As root: apt-get install ${missing[*]}" >&2
    ((optional)) && return 0
    return 2
  fi
  local log status=0
  log=$(mktemp "${TMPDIR:-/tmp}/scalbf-packages.XXXXXX.log")
  echo "Installing Debian packages: ${reasons[*]}; apt-get's output: $log"
  {
    "${as_root[@]}" apt-get update -q &&
      if ((hold)); then
        held_services "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
          apt-get install -y -q --no-install-recommends "${missing[@]}"
      else
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
          apt-get install -y -q --no-install-recommends "${missing[@]}"
      fi
  } </dev/null >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    echo "$0: apt-get failed with exit status $status; the end of $log:" >&2
    tail -n 15 "$log" >&2
    return "$status"
  fi
  local all
  all=$(sed -nE 's/^[0-9]+ upgraded, ([0-9]+) newly installed.*/\1/p' "$log" | tail -n 1)
  echo "Installed ${missing[*]}${all:+ ($all packages in all, with what they need)}"
}

# sudo_unusable: succeeds, printing why, when this user cannot run commands
# as root through sudo: none installed, or it refuses them.  Where sudo asks
# for a password, it asks at the terminal, if there is one.
sudo_unusable() {
  if ! command -v sudo >/dev/null; then
    echo "not root, and no sudo"
  elif sudo -n true 2>/dev/null; then
    return 1
  elif [ -t 0 ] && [ -t 2 ] && sudo -v; then
    return 1
  else
    echo "not root, and sudo refuses"
  fi
}

# held_services [sudo] COMMAND...: runs COMMAND with a policy-rc.d that
# refuses every service start (exit 101), which invoke-rc.d and
# deb-systemd-invoke obey, and then puts back the policy there was.
held_services() (
  local as_root=()
  [ "$1" != sudo ] || { as_root=(sudo); shift; }
  local policy=/usr/sbin/policy-rc.d saved=""
  if [ -e "$policy" ]; then
    saved=$policy.scalbf-saved
    "${as_root[@]}" mv "$policy" "$saved"
  fi
  # shellcheck disable=SC2317  # run by the trap
  restore_policy() {
    "${as_root[@]}" rm -f "$policy"
    [ -z "$saved" ] || "${as_root[@]}" mv "$saved" "$policy"
  }
  trap restore_policy EXIT
  printf '#!/bin/sh\n# Start no service while packages are installed.\nexit 101\n' |
    "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod 755 "$policy"
  "$@"
)

# missing_from_package PACKAGE: succeeds, printing what is missing, when the
# part of PACKAGE that the scripts use is not there.
missing_from_package() {
  case $1 in
    g++ | cmake | make | git | file | valgrind | jq | lintian | mmdebstrap | python3 | cppcheck | \
      shellcheck | clang-tidy-16 | groff | patch | pycodestyle | clang-[0-9]*) missing_command "$1" ;;
    python3-pyflakes) missing_command pyflakes3 ;;
    python3-z3) missing_module z3 ;;
    pkgconf) missing_command pkg-config ;;
    dpkg-dev) missing_command dpkg-shlibdeps ;;
    g++-*-linux-gnu*) missing_command "${1#g++-}-g++" ;;
    qemu-user) missing_command qemu-ppc ;;
    googletest) missing_file /usr/src/googletest/CMakeLists.txt ;;
    libgtest-dev) missing_header gtest/gtest.h ;;
    libmpfr-dev) missing_header mpfr.h ;;
    libbenchmark-dev) missing_header benchmark/benchmark.h ;;
    nlohmann-json3-dev) missing_header nlohmann/json.hpp ;;
    libcli11-dev) missing_header CLI/CLI.hpp ;;
    *)
      dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed' && return 1
      echo "not installed"
      ;;
  esac
}

missing_command() {
  command -v "$1" >/dev/null && return 1
  echo "no command $1"
}

# missing_module MODULE: the system interpreter's, for which Debian installs
# its python3-* packages.
missing_module() {
  /usr/bin/python3 -c "import $1" 2>/dev/null && return 1
  echo "no Python module $1 for /usr/bin/python3"
}

missing_file() {
  [ -e "$1" ] && return 1
  echo "no $1"
}

missing_header() {
  printf '#include <%s>\n' "$1" | c++ -x c++ -E -o /dev/null - 2>/dev/null && return 1
  echo "no header $1"
}
