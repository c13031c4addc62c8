# IBM Z Linux (s390x, big-endian), from Debian's cross compiler, run under
# qemu-user. Its code keeps the back chain, which the failure message
# follows along the callers.
set(crossProcessor s390x)
set(crossTriple s390x-linux-gnu)
set(crossPackage g++-s390x-linux-gnu)
set(crossEmulator qemu-s390x-static)
set(crossCompileFlags -mbackchain)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
