# 64-bit Windows console programs from Debian's MinGW-w64 cross compiler.
set(mingwProcessor AMD64)
set(mingwTriple x86_64-w64-mingw32)
set(mingwPackage g++-mingw-w64-x86-64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
