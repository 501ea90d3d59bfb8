# IBM Z, 64-bit big-endian, with Debian's g++-s390x-linux-gnu, under qemu-s390x.
set(SCALBF_TARGET_TRIPLET s390x-linux-gnu)
set(SCALBF_TARGET_PROCESSOR s390x)
set(SCALBF_TARGET_QEMU qemu-s390x)
set(SCALBF_TARGET_COMPILER gcc)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
