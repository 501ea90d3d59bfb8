# IBM Z with clang 16, against the sysroot of Debian's g++-s390x-linux-gnu, under qemu-s390x.
set(SCALBF_TARGET_TRIPLET s390x-linux-gnu)
set(SCALBF_TARGET_PROCESSOR s390x)
set(SCALBF_TARGET_QEMU qemu-s390x)
set(SCALBF_TARGET_COMPILER clang)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
