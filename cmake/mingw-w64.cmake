# Windows console programs from Debian's MinGW-w64 cross compiler, in its
# variant with POSIX threads, which has the standard library's threads and
# locks that GoogleTest needs; included by each Windows processor's
# toolchain file once it has set:
#   mingwProcessor  CMake's name of the processor
#   mingwTriple     the prefix of the compiler and its binutils
#   mingwPackage    the Debian package of the C++ compiler
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${mingwProcessor})

include(${CMAKE_CURRENT_LIST_DIR}/cross-compiler.cmake)
requireCrossCompiler(${mingwTriple}-g++-posix ${mingwPackage})
set(CMAKE_C_COMPILER ${mingwTriple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwTriple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingwTriple}-windres)

# Libraries and headers come from the cross compiler's own tree alone;
# the programs the build runs are the machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${mingwTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
