# 32-bit Arm, hard-float ABI (VFP), with Debian's g++-arm-linux-gnueabihf, under qemu-arm.
set(SCALBF_TARGET_TRIPLET arm-linux-gnueabihf)
set(SCALBF_TARGET_PROCESSOR arm)
set(SCALBF_TARGET_QEMU qemu-arm)
set(SCALBF_TARGET_COMPILER gcc)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
