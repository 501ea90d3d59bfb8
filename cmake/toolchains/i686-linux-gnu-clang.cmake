# 32-bit x86 (i686) with clang 16, against the sysroot of Debian's g++-i686-linux-gnu, under qemu-i386.
set(SCALBF_TARGET_TRIPLET i686-linux-gnu)
set(SCALBF_TARGET_PROCESSOR i686)
set(SCALBF_TARGET_QEMU qemu-i386)
set(SCALBF_TARGET_COMPILER clang)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
