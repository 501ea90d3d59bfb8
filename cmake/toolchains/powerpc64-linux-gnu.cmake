# 64-bit big-endian PowerPC (ELFv1), with Debian's g++-powerpc64-linux-gnu, under qemu-ppc64.
set(SCALBF_TARGET_TRIPLET powerpc64-linux-gnu)
set(SCALBF_TARGET_PROCESSOR ppc64)
set(SCALBF_TARGET_QEMU qemu-ppc64)
set(SCALBF_TARGET_COMPILER gcc)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
