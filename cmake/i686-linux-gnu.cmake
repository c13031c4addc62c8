# 32-bit x86 Linux, from Debian's cross compiler. An x86-64 kernel runs its
# programs itself: the static program as it stands, and the dynamically
# linked tests with the loader and libraries of the cross compiler's root.
set(crossProcessor i686)
set(crossTriple i686-linux-gnu)
set(crossPackage g++-i686-linux-gnu)
set(crossEmulator "")
set(crossLinkFlags
    "-Wl,--dynamic-linker=/usr/${crossTriple}/lib/ld-linux.so.2 -Wl,-rpath,/usr/${crossTriple}/lib")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
