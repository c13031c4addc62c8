# A cross build for Linux on another processor with Debian's cross
# compiler, included by that processor's toolchain file once it has set:
#   crossProcessor     CMake's name of the processor
#   crossTriple        the prefix of the compiler and its binutils
#   crossPackage       the Debian package of the C++ compiler
#   crossEmulator      the qemu-user program that runs the build's programs
#                      here, or empty where this machine runs them itself
#   crossCompileFlags  what the processor's file of src/machine/ needs of
#   crossLinkFlags     the compiler and the linker, or empty
# The program and the tests run under the emulator, which finds the
# target's C library for the dynamically linked tests under the cross
# compiler's root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${crossProcessor})
set(crossRoot /usr/${crossTriple})
include(${CMAKE_CURRENT_LIST_DIR}/cross-compiler.cmake)
requireCrossCompiler(${crossTriple}-g++ ${crossPackage})
set(CMAKE_C_COMPILER ${crossTriple}-gcc)
set(CMAKE_CXX_COMPILER ${crossTriple}-g++)
set(CMAKE_C_FLAGS_INIT "${crossCompileFlags}")
set(CMAKE_CXX_FLAGS_INIT "${crossCompileFlags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${crossLinkFlags}")
set(CMAKE_FIND_ROOT_PATH ${crossRoot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(crossEmulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${crossEmulator} -L ${crossRoot})
endif()
