#!/usr/bin/env bash
# Builds the Debian packages libscalbf1, libscalbf-dev and scalbf-tools (the
# probe and the verifier) with cpack, for each target named (native,
# powerpc; both when none is named), in build/package/TARGET/
# (SCALBF_BUILD_DIR moves build/package).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SCALBF_BUILD_DIR:-$root/build/package}
targets=("$@")
((${#targets[@]})) || targets=(native powerpc)
source "$root/scripts/lib/packages.sh"
wanted=("${package_packages[@]}")
for target in "${targets[@]}"; do
  case $target in
    native) ;;
    powerpc) wanted+=("${package_powerpc_packages[@]}") ;;
    *) echo "package.sh: unknown target '$target' (native or powerpc)" >&2; exit 2 ;;
  esac
done
ensure_packages "${wanted[@]}"

# cross_depends TRIPLET FILE...: the Depends entries for the libraries the
# ELF files need, from the shlibs files of the cross packages that hold them
# in the sysroot, with the architecture qualifier dropped; the package's own
# libscalbf is left out.
cross_depends() {
  local triplet=$1 soname file package name version
  shift
  readelf -d "$@" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u |
    while read -r soname; do
      [[ $soname == libscalbf.so.* ]] && continue
      file=$(readlink -f "/usr/$triplet/lib/$soname")
      package=$(dpkg-query -S "$file" | cut -d: -f1)
      name=${soname%%.so.*} version=${soname##*.so.}
      awk -v name="$name" -v version="$version" \
        '$1 == name && $2 == version { $1 = $2 = ""; sub(/^ +/, ""); print }' \
        "$(dpkg-query --control-path "$package" shlibs)"
    done | sed 's/:[a-z0-9]*\( \|$\)/\1/' | sort -u | paste -sd, - | sed 's/,/, /g'
}

# finish_package DEB CROSS-TRIPLET: sets what cpack cannot: Multi-Arch, an
# ldconfig trigger in place of maintainer scripts that run ldconfig, and
# for a cross build the C library dependencies.
finish_package() {
  local deb=$1 triplet=$2 tree name
  tree=$(mktemp -d)
  dpkg-deb -R "$deb" "$tree"
  name=$(dpkg-deb -f "$deb" Package)
  case $name in
    libscalbf1)
      rm -f "$tree/DEBIAN/postinst" "$tree/DEBIAN/postrm"
      echo "activate-noawait ldconfig" >"$tree/DEBIAN/triggers"
      sed -i '/^Architecture:/a Multi-Arch: same' "$tree/DEBIAN/control" ;;
    libscalbf-dev)
      sed -i '/^Architecture:/a Multi-Arch: same' "$tree/DEBIAN/control" ;;
  esac
  if [ -n "$triplet" ]; then
    local elf_files=() file depends
    while IFS= read -r -d '' file; do
      file -b "$file" | grep -q '^ELF.*dynamically linked' && elf_files+=("$file")
    done < <(find "$tree/usr" -type f -print0)
    if ((${#elf_files[@]})); then
      depends=$(cross_depends "$triplet" "${elf_files[@]}")
      if grep -q '^Depends:' "$tree/DEBIAN/control"; then
        sed -i "s/^Depends: .*/&, $depends/" "$tree/DEBIAN/control"
      else
        sed -i "/^Architecture:/a Depends: $depends" "$tree/DEBIAN/control"
      fi
    fi
  fi
  dpkg-deb --root-owner-group -Zxz -b "$tree" "$deb" >/dev/null
  rm -rf "$tree"
}

for target in "${targets[@]}"; do
  dir=$build/$target
  configure=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSCALBF_DEBIAN_PACKAGES=ON
             -DSCALBF_BUILD_PROBE=ON -DSCALBF_BUILD_VERIFIER=ON -DCMAKE_INSTALL_PREFIX=/usr)
  compiler=gcc cross_triplet=
  if [ "$target" = powerpc ]; then
    configure+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/powerpc-linux-gnu.cmake")
    compiler=powerpc-linux-gnu-gcc cross_triplet=powerpc-linux-gnu
  fi
  configure+=(-DCMAKE_INSTALL_LIBDIR="lib/$($compiler -print-multiarch)")
  echo "== packaging $target in $dir"
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" "${configure[@]}" >"$dir.configure.log" ||
    { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "${SCALBF_JOBS:-4}" >"$dir.build.log" ||
    { tail -50 "$dir.build.log"; exit 1; }
  rm -f "$dir"/*.deb
  (cd "$dir" && cpack -G DEB) >"$dir.cpack.log" 2>&1 || { cat "$dir.cpack.log"; exit 1; }
  for deb in "$dir"/*.deb; do
    finish_package "$deb" "$cross_triplet"
    echo "$deb"
  done
done
