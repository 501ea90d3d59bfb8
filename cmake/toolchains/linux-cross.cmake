# What every cross toolchain file here shares: a Debian cross sysroot in
# /usr/<triplet>, GCC's or clang's compiler for it, and qemu-user to run what
# is built, so that CTest runs every test under emulation.
#
# The including file sets, then includes this one:
#   SCALBF_TARGET_TRIPLET    the Debian triplet, e.g. aarch64-linux-gnu
#   SCALBF_TARGET_PROCESSOR  CMAKE_SYSTEM_PROCESSOR for it
#   SCALBF_TARGET_QEMU       the qemu-user program that runs its binaries
#   SCALBF_TARGET_COMPILER   gcc or clang
#   SCALBF_TARGET_FLAGS      compile flags of the target (optional)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SCALBF_TARGET_PROCESSOR})
set(SCALBF_TARGET_SYSROOT /usr/${SCALBF_TARGET_TRIPLET})

if(SCALBF_TARGET_COMPILER STREQUAL "gcc")
  set(CMAKE_C_COMPILER ${SCALBF_TARGET_TRIPLET}-gcc)
  set(CMAKE_CXX_COMPILER ${SCALBF_TARGET_TRIPLET}-g++)
elseif(SCALBF_TARGET_COMPILER STREQUAL "clang")
  # clang finds the GCC cross installation (crt files, libstdc++, the
  # sysroot's headers and libraries) from --target alone and links with the
  # triplet's binutils.  No CMAKE_SYSROOT: Debian's libc.so and libm.so are
  # linker scripts naming absolute paths, which a sysroot would prefix again.
  # clang 16: clang 14 ignores -frounding-math and -ftrapping-math on
  # AArch64 (and warns that it does), so it would not keep the routine's
  # rounding and flags.  (clang 16 still ignores them on RISC-V, and says so.)
  set(CMAKE_C_COMPILER clang-16)
  set(CMAKE_CXX_COMPILER clang++-16)
  set(CMAKE_C_COMPILER_TARGET ${SCALBF_TARGET_TRIPLET})
  set(CMAKE_CXX_COMPILER_TARGET ${SCALBF_TARGET_TRIPLET})
  # readelf, objdump and the rest come from the triplet's binutils.
  set(CMAKE_READELF ${SCALBF_TARGET_TRIPLET}-readelf CACHE FILEPATH "")
  set(CMAKE_OBJDUMP ${SCALBF_TARGET_TRIPLET}-objdump CACHE FILEPATH "")
  set(CMAKE_AR ${SCALBF_TARGET_TRIPLET}-ar CACHE FILEPATH "")
  set(CMAKE_RANLIB ${SCALBF_TARGET_TRIPLET}-ranlib CACHE FILEPATH "")
else()
  message(FATAL_ERROR "SCALBF_TARGET_COMPILER must be gcc or clang")
endif()
string(JOIN " " SCALBF_TARGET_FLAGS_STRING ${SCALBF_TARGET_FLAGS})
set(CMAKE_C_FLAGS_INIT "${SCALBF_TARGET_FLAGS_STRING}")
set(CMAKE_CXX_FLAGS_INIT "${SCALBF_TARGET_FLAGS_STRING}")

set(CMAKE_FIND_ROOT_PATH ${SCALBF_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the emulated loader and libraries come from the sysroot.
# LD_LIBRARY_PATH: without it the emulated loader reads the host's
# /etc/ld.so.cache and may load a host library of the same word size (the
# host's 32-bit libc next to the sysroot's loader on i686), which hangs or
# breaks threaded programs.
find_program(SCALBF_QEMU ${SCALBF_TARGET_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${SCALBF_QEMU} -L ${SCALBF_TARGET_SYSROOT} -E LD_LIBRARY_PATH=${SCALBF_TARGET_SYSROOT}/lib)
