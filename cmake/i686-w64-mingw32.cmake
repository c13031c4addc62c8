# 32-bit Windows console programs from Debian's MinGW-w64 cross compiler
# (g++-mingw-w64-i686), in its variant with POSIX threads, which has the
# standard library's threads and locks that GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

include(${CMAKE_CURRENT_LIST_DIR}/cross-compiler.cmake)
requireCrossCompiler(i686-w64-mingw32-g++-posix g++-mingw-w64-i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Libraries and headers come from the cross compiler's own tree alone;
# the programs the build runs are the machine's.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
