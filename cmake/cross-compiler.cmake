# Ends the configuration with the Debian package that brings a cross
# compiler the toolchain file names, where that compiler is missing, in
# place of CMake's bare "compiler not found".
function(requireCrossCompiler compiler package)
  find_program(SIGN_CROSS_COMPILER_${compiler} ${compiler})
  if(NOT SIGN_CROSS_COMPILER_${compiler})
    message(FATAL_ERROR "${compiler} is not installed: Debian's ${package} brings it, and "
                        "tools/setup-tests installs it with everything the tests need")
  endif()
endfunction()
