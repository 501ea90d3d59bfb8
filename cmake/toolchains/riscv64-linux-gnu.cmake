# 64-bit RISC-V (lp64d), with Debian's g++-riscv64-linux-gnu, under qemu-riscv64.
set(SCALBF_TARGET_TRIPLET riscv64-linux-gnu)
set(SCALBF_TARGET_PROCESSOR riscv64)
set(SCALBF_TARGET_QEMU qemu-riscv64)
set(SCALBF_TARGET_COMPILER gcc)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
