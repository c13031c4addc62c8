# A cross build for Linux on another processor with Debian's cross
# compiler: that of the row of processors.table whose Debian architecture
# SIGN_ARCHITECTURE names, as each processor's preset sets it. The program
# and the tests run under the row's emulator, which finds the target's C
# library for the dynamically linked tests under the cross compiler's root;
# a processor this kernel runs itself (32-bit x86) runs them with the loader
# and libraries of that root.
if(NOT SIGN_ARCHITECTURE)
  message(FATAL_ERROR "cmake/linux-cross.cmake needs SIGN_ARCHITECTURE, the Debian name of a row "
                      "of processors.table; each processor's preset sets it")
endif()
# The checks CMake compiles read this file again, and need the row too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SIGN_ARCHITECTURE)
include(${CMAKE_CURRENT_LIST_DIR}/processors.cmake)
findProcessor(debian ${SIGN_ARCHITECTURE})
if(NOT processor_debian)
  message(FATAL_ERROR "processors.table has no row for the architecture ${SIGN_ARCHITECTURE}")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor_cmake})
set(crossRoot /usr/${processor_triple})
include(${CMAKE_CURRENT_LIST_DIR}/cross-compiler.cmake)
requireCrossCompiler(${processor_triple}-g++ g++-${processor_triple})
set(CMAKE_C_COMPILER ${processor_triple}-gcc)
set(CMAKE_CXX_COMPILER ${processor_triple}-g++)
set(CMAKE_FIND_ROOT_PATH ${crossRoot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(processor_emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${processor_emulator} -L ${crossRoot})
else()
  file(GLOB loader ${crossRoot}/lib/ld-linux*.so.*)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--dynamic-linker=${loader} -Wl,-rpath,${crossRoot}/lib")
endif()
