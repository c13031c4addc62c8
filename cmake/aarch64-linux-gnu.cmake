# AArch64 Linux, from Debian's cross compiler, run under qemu-user.
set(crossProcessor aarch64)
set(crossTriple aarch64-linux-gnu)
set(crossPackage g++-aarch64-linux-gnu)
set(crossEmulator qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
