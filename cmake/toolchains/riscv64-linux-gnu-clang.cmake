# 64-bit RISC-V with clang 16, against the sysroot of Debian's g++-riscv64-linux-gnu, under qemu-riscv64.
set(SCALBF_TARGET_TRIPLET riscv64-linux-gnu)
set(SCALBF_TARGET_PROCESSOR riscv64)
set(SCALBF_TARGET_QEMU qemu-riscv64)
set(SCALBF_TARGET_COMPILER clang)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Clang keeps no constrained floating point on RISC-V: it ignores
# -frounding-math and -ftrapping-math there.  The build says so when it is
# configured, and this target's library rests on its tests and exhaustive
# verification instead.
set(SCALBF_ACCEPT_UNCONSTRAINED_FP ON CACHE BOOL "Rely on the verification where clang ignores strict floating point")
