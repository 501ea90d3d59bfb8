#!/usr/bin/env bash
# Builds every configuration (native Release, UndefinedBehaviorSanitizer,
# ThreadSanitizer, PowerPC under qemu-user) and runs all their tests in one
# CTest run, which ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SCALBF_BUILD_DIR:-$root/build/test}
jobs=$(nproc)
source "$root/scripts/lib/packages.sh"
ensure_packages g++ cmake pkgconf googletest libgtest-dev libmpfr-dev \
  g++-powerpc-linux-gnu qemu-user

# configuration NAME CMAKE-ARGUMENT...: configures and builds build/NAME,
# whose tests are named NAME.*
configurations=()
configuration() {
  local name=$1
  shift
  echo "== building $name"
  cmake -S "$root" -B "$build/$name" -DCMAKE_BUILD_TYPE=Release \
    -DSCALBF_TEST_PREFIX="$name." "$@" >"$build/$name.configure.log" ||
    { cat "$build/$name.configure.log"; return 1; }
  cmake --build "$build/$name" -j "$jobs" >"$build/$name.build.log" ||
    { tail -50 "$build/$name.build.log"; return 1; }
  configurations+=("\"$name\"")
}

mkdir -p "$build"
configuration native
configuration ubsan -DSCALBF_SANITIZER=undefined
configuration tsan -DSCALBF_SANITIZER=thread -DSCALBF_TEST_LABELS=threads
configuration ppc -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/powerpc-linux-gnu.cmake"

echo "subdirs(${configurations[*]})" >"$build/CTestTestfile.cmake"
echo "== testing ${configurations[*]}"
ctest --test-dir "$build" -j "$jobs" --output-on-failure
