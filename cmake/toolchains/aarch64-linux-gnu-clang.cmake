# 64-bit Arm with clang 16, against the sysroot of Debian's g++-aarch64-linux-gnu, under qemu-aarch64.
set(SCALBF_TARGET_TRIPLET aarch64-linux-gnu)
set(SCALBF_TARGET_PROCESSOR aarch64)
set(SCALBF_TARGET_QEMU qemu-aarch64)
set(SCALBF_TARGET_COMPILER clang)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
