# 32-bit big-endian PowerPC, hardware floating point, with Debian's
# g++-powerpc-linux-gnu, under qemu-ppc.
set(SCALBF_TARGET_TRIPLET powerpc-linux-gnu)
set(SCALBF_TARGET_PROCESSOR powerpc)
set(SCALBF_TARGET_QEMU qemu-ppc)
set(SCALBF_TARGET_COMPILER gcc)
set(SCALBF_TARGET_FLAGS -mhard-float)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
