# 32-bit Arm, hard-float ABI (VFP), with clang 16, against the sysroot of Debian's g++-arm-linux-gnueabihf, under qemu-arm.
set(SCALBF_TARGET_TRIPLET arm-linux-gnueabihf)
set(SCALBF_TARGET_PROCESSOR arm)
set(SCALBF_TARGET_QEMU qemu-arm)
set(SCALBF_TARGET_COMPILER clang)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Clang keeps no constrained floating point on 32-bit Arm: it ignores
# -frounding-math and -ftrapping-math there.  The build says so when it is
# configured, and this target's library rests on its tests and exhaustive
# verification instead.
set(SCALBF_ACCEPT_UNCONSTRAINED_FP ON CACHE BOOL "Rely on the verification where clang ignores strict floating point")
