# 64-bit big-endian PowerPC (ELFv1) with clang 16, against the sysroot of Debian's g++-powerpc64-linux-gnu, under qemu-ppc64.
set(SCALBF_TARGET_TRIPLET powerpc64-linux-gnu)
set(SCALBF_TARGET_PROCESSOR ppc64)
set(SCALBF_TARGET_QEMU qemu-ppc64)
set(SCALBF_TARGET_COMPILER clang)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
