# 64-bit POWER Linux, little-endian (ppc64el), from Debian's cross
# compiler, run under qemu-user. Every frame keeps its back chain, which
# the failure message follows along the callers.
set(crossProcessor ppc64le)
set(crossTriple powerpc64le-linux-gnu)
set(crossPackage g++-powerpc64le-linux-gnu)
set(crossEmulator qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
