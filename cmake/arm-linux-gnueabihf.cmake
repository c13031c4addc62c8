# 32-bit ARM Linux with the hard-float calls (Debian's armhf), from
# Debian's cross compiler, run under qemu-user. Its code is ARM code, not
# the compiler's default Thumb-2, whose frame pointer the failure message
# could not follow.
set(crossProcessor arm)
set(crossTriple arm-linux-gnueabihf)
set(crossPackage g++-arm-linux-gnueabihf)
set(crossEmulator qemu-arm-static)
set(crossCompileFlags -marm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
