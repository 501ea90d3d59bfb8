# 64-bit little-endian PowerPC (ELFv2) with clang 16, against the sysroot of Debian's g++-powerpc64le-linux-gnu, under qemu-ppc64le.
set(SCALBF_TARGET_TRIPLET powerpc64le-linux-gnu)
set(SCALBF_TARGET_PROCESSOR ppc64le)
set(SCALBF_TARGET_QEMU qemu-ppc64le)
set(SCALBF_TARGET_COMPILER clang)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
