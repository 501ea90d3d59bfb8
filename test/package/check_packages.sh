#!/usr/bin/env bash
# Builds the Debian packages for one target with scripts/package.sh and
# checks them as a user gets them.
#   check_packages.sh SOURCE_DIR WORK_DIR VERSION native|powerpc
# native: control fields, exact contents, no build paths and no RUNPATH,
#   lintian without errors or warnings, the packages of a tree without the
#   tools, then dpkg --root into a throwaway root (or into the system when
#   SCALBF_PACKAGE_INSTALL_SYSTEM=1), where a C program built with
#   pkg-config, a CMake project with find_package, scalbf-probe,
#   scalbf-exhaustive and scalbf-check-binary run.
# powerpc: control fields, exact contents, 32-bit big-endian PowerPC ELF
#   files, the tools from the unpacked tree under qemu-ppc, and the binary
#   check, natively, on the PowerPC library.
# It installs nothing on the system of its own accord: without what
# package.sh needs it exits 77 (skipped), without lintian it leaves out
# that check and not as root the installation, each saying so.
set -euo pipefail
source_dir=$1 work=$2 version=$3 target=$4
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=test/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

source "$source_dir/scripts/lib/packages.sh"
needed=("${package_packages[@]}")
case $target in
  native) needed+=(pkgconf) ;;
  powerpc) needed+=("${package_powerpc_packages[@]}") ;;
esac
missing=()
for package in "${needed[@]}"; do
  missing_from_package "$package" >/dev/null && missing+=("$package")
done
if ((${#missing[@]})); then
  echo "skipped: no Debian packages ${missing[*]} (apt-get install ${missing[*]})"
  exit 77
fi

SCALBF_INSTALL_PACKAGES=no SCALBF_BUILD_DIR="$work/build" \
  "$source_dir/scripts/package.sh" "$target" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log"; exit 1; }
debs=$work/build/$target
case $target in
  native) arch=$(dpkg --print-architecture) triplet=$(gcc -print-multiarch) ;;
  powerpc) arch=powerpc triplet=powerpc-linux-gnu ;;
esac
deb() { echo "$debs/${1}_${version}_$arch.deb"; }

# field PACKAGE NAME EXPECTED-REGEX
field() {
  local value
  value=$(dpkg-deb -f "$(deb "$1")" "$2")
  [[ $value =~ $3 ]] || fail "$1: $2 is '$value', expected /$3/"
}
libc='libc6 \(>= [0-9.]+\)'
for package in libscalbf1 libscalbf-dev scalbf-tools; do
  [ -f "$(deb $package)" ] || { fail "no package $(deb $package)"; continue; }
  field $package Package "^$package\$"
  field $package Version "^${version//./\\.}\$"
  field $package Architecture "^$arch\$"
  field $package Maintainer '^scalbf .*<.+@.+>$'
  # A short description, then a long one of several lines.
  field $package Description $'^[^\n]+\n .+\n .+'
done
field libscalbf1 Multi-Arch '^same$'
field libscalbf1 Depends "^$libc\$"
field libscalbf1 Section '^libs$'
field libscalbf-dev Multi-Arch '^same$'
field libscalbf-dev Depends "^libscalbf1 \\(= ${version//./\\.}\\)\$"
field scalbf-tools Depends "^libscalbf1 \\(>= ${version//./\\.}\\), (.+, )?$libc(, .+)?\$"
# the binary check's interpreter, its solver and the tools it reads code with
field scalbf-tools Depends "(^|, )python3(, |\$)"
field scalbf-tools Depends "(^|, )python3-z3(, |\$)"
field scalbf-tools Depends "(^|, )binutils(, |\$)"
[[ $(dpkg-deb -f "$(deb libscalbf1)" Depends) != *:* ]] ||
  fail "libscalbf1: Depends carries an architecture qualifier"
dpkg-deb --ctrl-tarfile "$(deb libscalbf1)" | tar -xO ./triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "libscalbf1: no ldconfig trigger"
dpkg-deb --ctrl-tarfile "$(deb libscalbf1)" | tar -xO ./shlibs |
  grep -qx "libscalbf 1 libscalbf1 (>= $version)" || fail "libscalbf1: wrong shlibs"

# contents PACKAGE: the files and links, one a line, as "path" or "path -> target".
contents() {
  dpkg-deb --contents "$(deb "$1")" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
    sed 's|^\./||' | sort
}
lib=usr/lib/$triplet
so_version=$version
# Read through "${!expected}" below.
# shellcheck disable=SC2034
expected_runtime="$lib/libscalbf.so.1 -> libscalbf.so.$so_version
$lib/libscalbf.so.$so_version
usr/share/doc/libscalbf1/changelog.gz
usr/share/doc/libscalbf1/copyright"
# shellcheck disable=SC2034
expected_development="$lib/cmake/scalbf/scalbfConfig.cmake
$lib/cmake/scalbf/scalbfConfigVersion.cmake
$lib/cmake/scalbf/scalbfTargets-release.cmake
$lib/cmake/scalbf/scalbfTargets.cmake
$lib/libscalbf.a
$lib/libscalbf.so -> libscalbf.so.1
$lib/pkgconfig/scalbf.pc
usr/include/scalbf.h
usr/share/doc/libscalbf-dev/changelog.gz
usr/share/doc/libscalbf-dev/copyright
usr/share/man/man3/__ieee754_scalbf.3.gz"
# shellcheck disable=SC2034
expected_tools="usr/bin/scalbf-check-binary
usr/bin/scalbf-exhaustive
usr/bin/scalbf-probe
usr/share/doc/scalbf-tools/changelog.gz
usr/share/doc/scalbf-tools/copyright
usr/share/man/man1/scalbf-check-binary.1.gz
usr/share/man/man1/scalbf-exhaustive.1.gz
usr/share/man/man1/scalbf-probe.1.gz
$(cd "$source_dir/tools/check_binary" && find scalbf_check_binary -name '*.py' | sed 's|^|usr/share/scalbf/|')"
for pair in libscalbf1:runtime libscalbf-dev:development scalbf-tools:tools; do
  package=${pair%%:*} expected=expected_${pair#*:}
  actual=$(contents "$package")
  [ "$actual" = "$(sort <<<"${!expected}")" ] ||
    fail "$package contains:"$'\n'"$actual"$'\n'"expected:"$'\n'"$(sort <<<"${!expected}")"
done

# Unpacked, no file names the build or source tree, and no ELF file has a
# RUNPATH or RPATH.
unpacked=$work/unpacked
for package in libscalbf1 libscalbf-dev scalbf-tools; do
  dpkg-deb -x "$(deb $package)" "$unpacked"
done
build_paths=$(grep -rlF -e "$work" -e "$source_dir" "$unpacked" || true)
[ -z "$build_paths" ] || fail "build paths in: $build_paths"
# The object files: the shared library, the two tools, and the static
# library.
object_files=()
while IFS= read -r -d '' file; do
  case $(head -c7 "$file" | od -An -c | tr -d ' ') in
    177ELF*)
      if readelf -d "$file" | grep -qE '\((RUNPATH|RPATH)\)'; then fail "${file#"$unpacked"/} has a RUNPATH"; fi ;;
    '!<arch>') ;;
    *) continue ;;
  esac
  object_files+=("$file")
  if [ "$target" = powerpc ]; then
    header=$(readelf -h "$file")
    grep -q 'Class: *ELF32' <<<"$header" && grep -q 'big endian' <<<"$header" &&
      grep -q 'Machine: *PowerPC$' <<<"$header" ||
      fail "${file#"$unpacked"/} is not 32-bit big-endian PowerPC"
  fi
done < <(find "$unpacked" -type f -print0)
((${#object_files[@]} == 4)) || fail "expected 4 object files, found ${#object_files[@]}"

# check_tools DIR [RUNNER...]: the probe in DIR answers 1.5 * 2**4, and the
# verifier passes a slice of its exponent sweep on the library it loads.
check_tools() {
  local dir=$1 output
  shift
  output=$("$@" "$dir/scalbf-probe" 1.5 4) || { fail "probe failed: $* $dir"; return; }
  grep -qE '^nearest +0x1\.8p\+4 +24 +0x41c00000 +none$' <<<"$output" ||
    fail "probe printed:"$'\n'"$output"
  output=$("$@" "$dir/scalbf-exhaustive" --x=1.5 --rounding=nearest --stride=65537 \
    --threads=1 2>&1) || { fail "verifier failed: $* $dir"$'\n'"$output"; return; }
  [ "$(tail -n 1 <<<"$output")" = "65536 passed, 0 failed" ] ||
    fail "verifier printed:"$'\n'"$output"
}

# check_binary DIR LIBRARY: the binary check in DIR, run on this machine,
# accepts the packaged library, naming its calls of rintf and scalbnf.
check_binary() {
  local output
  output=$("$1/scalbf-check-binary" "$2" 2>&1) || { fail "binary check failed on $2:"$'\n'"$output"; return; }
  grep -q '^  calls rintf (imported): ' <<<"$output" && grep -q '^  calls scalbnf (imported): ' <<<"$output" ||
    fail "binary check printed:"$'\n'"$output"
}

if [ "$target" = powerpc ]; then
  check_tools "$unpacked/usr/bin" qemu-ppc -L /usr/powerpc-linux-gnu \
    -E "LD_LIBRARY_PATH=$unpacked/$lib"
  if command -v powerpc-linux-gnu-objdump >/dev/null; then
    check_binary "$unpacked/usr/bin" "$unpacked/$lib/libscalbf.so.1"
  else
    echo "binary check of the PowerPC library skipped: no binutils-powerpc-linux-gnu"
  fi
  finish "packages for $target: every check passed"
  exit 0
fi

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$debs"/*.deb >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
  grep -v '^running with root' "$work/lintian.log" || true
else
  echo "lintian check skipped: no lintian (Debian package lintian)"
fi

# Without the tools, a tree packages the two libraries alone.
no_tools=$work/no-tools
{ cmake -S "$source_dir" -B "$no_tools" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DSCALBF_DEBIAN_PACKAGES=ON -DSCALBF_BUILD_TOOLS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_LIBDIR="lib/$triplet" &&
  cmake --build "$no_tools" -j "${SCALBF_JOBS:-4}" &&
  (cd "$no_tools" && cpack -G DEB); } >"$work/no-tools.log" 2>&1 ||
  { cat "$work/no-tools.log"; fail "packaging without the tools"; }
no_tools_debs=$(find "$no_tools" -maxdepth 1 -name '*.deb' -printf '%f\n' | sort | paste -sd' ' -)
[ "$no_tools_debs" = "libscalbf-dev_${version}_$arch.deb libscalbf1_${version}_$arch.deb" ] ||
  fail "without the tools, the packages are: $no_tools_debs"
debs=$no_tools
for pair in libscalbf1:runtime libscalbf-dev:development; do
  package=${pair%%:*} expected=expected_${pair#*:}
  actual=$(contents "$package")
  [ "$actual" = "$(sort <<<"${!expected}")" ] ||
    fail "without the tools, $package contains:"$'\n'"$actual"
done
debs=$work/build/$target

if [ "$(id -u)" -ne 0 ]; then
  echo "installation check skipped: dpkg installs as root only"
  finish "packages for $target: every check passed"
  exit 0
fi

# Installs with dpkg into an admin directory of its own: the packages have no
# maintainer scripts, so dpkg --root needs nothing else from that root.  The
# C library and the C++ run-time are the system's, not in that database.
if [ "${SCALBF_PACKAGE_INSTALL_SYSTEM:-0}" = 1 ]; then
  root=/
  dpkg=(dpkg)
else
  root=$work/root
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  dpkg=(dpkg "--root=$root" "--log=$work/dpkg.log")
fi
system_depends=$(for p in libscalbf1 libscalbf-dev scalbf-tools; do dpkg-deb -f "$(deb $p)" Depends; done |
  tr ',' '\n' | sed 's/(.*//; s/ //g' | grep -v '^libscalbf' | sort -u | paste -sd, -)
"${dpkg[@]}" "--ignore-depends=$system_depends" -i "$(deb libscalbf1)" "$(deb libscalbf-dev)" \
  "$(deb scalbf-tools)" >"$work/dpkg-install.log" 2>&1 ||
  { cat "$work/dpkg-install.log"; fail "dpkg -i failed"; }
prefix=${root%/}/usr
for package in libscalbf1 libscalbf-dev scalbf-tools; do
  status=$(dpkg-query "--admindir=${root%/}/var/lib/dpkg" -W -f='${Status}' "$package")
  [ "$status" = "install ok installed" ] || fail "$package: $status"
done

libdir=$prefix/lib/$triplet
run_env=()
[ "$root" = / ] || run_env=(env "LD_LIBRARY_PATH=$libdir")
check_tools "$prefix/bin" "${run_env[@]}"
check_binary "$prefix/bin" "$libdir/libscalbf.so.1"

pc_flags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs scalbf)
# shellcheck disable=SC2086  # pkg-config's words
cc -std=c99 -Wall -Wextra -Werror "$source_dir/test/install/consumer.c" $pc_flags \
  -o "$work/pc_consumer" && "${run_env[@]}" "$work/pc_consumer" || fail "pkg-config consumer"
consumer=$work/cmake_consumer
if cmake -S "$source_dir/test/install/cmake_consumer" -B "$consumer" -DCMAKE_BUILD_TYPE=Release \
     "-DCMAKE_PREFIX_PATH=$prefix" >"$work/consumer.log" 2>&1 &&
   cmake --build "$consumer" >>"$work/consumer.log" 2>&1; then
  grep -q "$libdir/cmake/scalbf" "$consumer/CMakeCache.txt" || fail "find_package found another scalbf"
  for program in consumer_shared consumer_static; do
    "${run_env[@]}" "$consumer/$program" || fail "$program"
  done
else
  cat "$work/consumer.log"
  fail "CMake consumer"
fi

"${dpkg[@]}" --purge libscalbf-dev scalbf-tools libscalbf1 >>"$work/dpkg-install.log" 2>&1 ||
  { cat "$work/dpkg-install.log"; fail "dpkg --purge failed"; }
if [ "$root" != / ] && [ -d "$prefix" ] && [ -n "$(find "$prefix" ! -type d)" ]; then
  fail "left after purge: $(find "$prefix" ! -type d)"
fi

finish "packages for $target: every check passed"
