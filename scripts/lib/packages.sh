# ensure_packages PACKAGE...: installs the Debian packages whose tools are
# missing, saying which and why, with apt-get as root and through sudo
# otherwise.  A package counts as present when what the scripts use from it
# is there (a command on PATH, a header the C++ compiler finds, a source
# tree), so a machine that has the tools without Debian's package database
# needs nothing; a package not listed below is looked up in that database.
ensure_packages() {
  local missing=() reasons=() package reason
  for package in "$@"; do
    reason=$(missing_from_package "$package") || continue
    missing+=("$package")
    reasons+=("$package ($reason)")
  done
  ((${#missing[@]})) || return 0
  echo "Installing Debian packages: ${reasons[*]}"
  if ! command -v apt-get >/dev/null; then
    echo "error: apt-get not found: install ${missing[*]} by other means" >&2
    return 1
  fi
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# missing_from_package PACKAGE: succeeds, printing what is missing, when the
# part of PACKAGE that the scripts use is not there.
missing_from_package() {
  case $1 in
    g++ | cmake | valgrind | jq | python3) missing_command "$1" ;;
    pkgconf) missing_command pkg-config ;;
    g++-powerpc-linux-gnu) missing_command powerpc-linux-gnu-g++ ;;
    qemu-user) missing_command qemu-ppc ;;
    googletest) missing_file /usr/src/googletest/CMakeLists.txt ;;
    libgtest-dev) missing_header gtest/gtest.h ;;
    libmpfr-dev) missing_header mpfr.h ;;
    libbenchmark-dev) missing_header benchmark/benchmark.h ;;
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
