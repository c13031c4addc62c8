# 32-bit Windows console programs from Debian's MinGW-w64 cross compiler.
set(mingwProcessor x86)
set(mingwTriple i686-w64-mingw32)
set(mingwPackage g++-mingw-w64-i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
