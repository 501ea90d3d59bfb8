# 32-bit big-endian MIPS (o32, hard float), with Debian's g++-mips-linux-gnu, under qemu-mips.
set(SCALBF_TARGET_TRIPLET mips-linux-gnu)
set(SCALBF_TARGET_PROCESSOR mips)
set(SCALBF_TARGET_QEMU qemu-mips)
set(SCALBF_TARGET_COMPILER gcc)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
