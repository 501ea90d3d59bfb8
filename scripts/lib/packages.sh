# shellcheck shell=bash disable=SC2034  # the lists are read by the scripts that source this
# The Debian packages of each command, and ensure_packages, which installs
# those missing.

# scripts/demo.sh: the library and the probe need the compiler, and make for
# CMake's default generator (cmake only recommends it, and apt leaves it out).
demo_packages=(g++ cmake make)
# scripts/test.sh: every cell's compilers and emulator, GoogleTest, MPFR, the
# verifier's libraries and what the tests run.
test_packages=(g++ cmake make git pkgconf googletest libgtest-dev libmpfr-dev qemu-user
  g++-i686-linux-gnu g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu
  g++-riscv64-linux-gnu g++-powerpc-linux-gnu g++-powerpc64-linux-gnu
  g++-powerpc64le-linux-gnu g++-mips-linux-gnu clang-14 clang-16 libclang-rt-14-dev
  libclang-rt-16-dev nlohmann-json3-dev libcli11-dev file dpkg-dev groff man-db jq python3)
# ... the tests that skip without them: lintian for the packages, mmdebstrap
# for the demo on a fresh Debian root, the static analysers of the lint tests.
test_optional_packages=(lintian mmdebstrap clang-tidy-16 cppcheck shellcheck python3-pyflakes
  pycodestyle)
# ... and the system services the Slurm cluster test starts for itself, only
# with scripts/test.sh --install-services, installed without being started.
test_service_packages=(slurmctld slurmd slurm-client munge)
# scripts/package.sh, for every target and for PowerPC besides.
package_packages=(g++ cmake make dpkg-dev file nlohmann-json3-dev libcli11-dev)
package_powerpc_packages=(g++-powerpc-linux-gnu qemu-user)
# scripts/bench.sh, and bench/count_cells.sh and bench/count_emulated.sh.
bench_packages=(g++ cmake make libbenchmark-dev valgrind jq)
count_cells_packages=(cmake make qemu-user)
count_emulated_packages=(qemu-user)

# ensure_packages [--no-sudo] [--optional] [--hold-services] PACKAGE...
# Installs the Debian packages whose tools are missing, saying which and
# why, with apt-get as root and through sudo otherwise.  A package counts as
# present when what the scripts use from it is there (a command on PATH, a
# header the C++ compiler finds, a source tree), so a machine that has the
# tools without Debian's package database needs nothing; a package not
# listed in missing_from_package is looked up in that database.
#   --no-sudo        not as root: only say what is missing and how to get it
#   --optional       what is missing and not installed is no failure
#   --hold-services  no service of the packages is started (policy-rc.d)
# With SCALBF_INSTALL_PACKAGES=no nothing is installed: what is missing is
# named and the call fails.
ensure_packages() {
  local no_sudo=0 optional=0 hold=0
  while [[ ${1-} == --* ]]; do
    case $1 in
      --no-sudo) no_sudo=1 ;;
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
    ((no_sudo)) && why="not root" || as_root=(sudo)
  fi
  if [ -n "$why" ]; then
    echo "Missing Debian packages: ${reasons[*]}; not installed ($why):" \
      "apt-get install ${missing[*]}" >&2
    ((optional)) && return 0
    return 1
  fi
  echo "Installing Debian packages: ${reasons[*]}"
  "${as_root[@]}" apt-get update -qq
  if ((hold)); then
    held_services "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
    g++ | cmake | make | git | file | valgrind | jq | lintian | mmdebstrap | python3 | cppcheck | shellcheck | clang-tidy-16 | pycodestyle) missing_command "$1" ;;
    python3-pyflakes) missing_command pyflakes3 ;;
    pkgconf) missing_command pkg-config ;;
    g++-powerpc-linux-gnu) missing_command powerpc-linux-gnu-g++ ;;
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

missing_file() {
  [ -e "$1" ] && return 1
  echo "no $1"
}

missing_header() {
  printf '#include <%s>\n' "$1" | c++ -x c++ -E -o /dev/null - 2>/dev/null && return 1
  echo "no header $1"
}
