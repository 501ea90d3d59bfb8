# 32-bit big-endian MIPS (o32, hard float) with clang 16, against the sysroot of Debian's g++-mips-linux-gnu, under qemu-mips.
set(SCALBF_TARGET_TRIPLET mips-linux-gnu)
set(SCALBF_TARGET_PROCESSOR mips)
set(SCALBF_TARGET_QEMU qemu-mips)
set(SCALBF_TARGET_COMPILER clang)
# Debian's o32 port is FPXX, which runs with either FPU register mode, as its
# GCC and libraries are built; clang's default, FP32 with odd single
# registers, would tie the library to 32-bit FPU registers (FR=0).
set(SCALBF_TARGET_FLAGS -mfpxx)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Clang keeps no constrained floating point on MIPS: it ignores
# -frounding-math and -ftrapping-math there.  The build says so when it is
# configured, and this target's library rests on its tests and exhaustive
# verification instead.
set(SCALBF_ACCEPT_UNCONSTRAINED_FP ON CACHE BOOL "Rely on the verification where clang ignores strict floating point")
