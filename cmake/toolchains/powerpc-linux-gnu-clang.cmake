# 32-bit big-endian PowerPC with clang 16, against the sysroot of Debian's
# g++-powerpc-linux-gnu, under qemu-ppc.
set(SCALBF_TARGET_TRIPLET powerpc-linux-gnu)
set(SCALBF_TARGET_PROCESSOR powerpc)
set(SCALBF_TARGET_QEMU qemu-ppc)
set(SCALBF_TARGET_COMPILER clang)
# clang's default PLT here is the old BSS PLT, which the loader patches in
# place: the library and programs get a writable and executable segment, and
# the linker says so.  -msecure-plt would remove it, but clang 16 then calls
# through the secure PLT's PIC stubs, which find the GOT through r30, from
# functions that never load r30: in the verifier's executable (a PIE) the
# destructor of its options calls operator delete at address 0 whenever a
# usage error unwinds, and 64 of the cell's 237 tests crash, while the
# routine's own tests pass.  A compiler fault; correct code wins over the
# segment permissions, and the GCC build (secure PLT) stays the target's
# reference.
set(SCALBF_TARGET_FLAGS -mhard-float)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
