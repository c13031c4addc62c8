# 64-bit RISC-V Linux, from Debian's cross compiler, run under qemu-user.
# Its linker would put a static program's code and data in one segment
# that is both writable and executable unless told to keep them apart.
set(crossProcessor riscv64)
set(crossTriple riscv64-linux-gnu)
set(crossPackage g++-riscv64-linux-gnu)
set(crossEmulator qemu-riscv64-static)
set(crossLinkFlags -Wl,-z,separate-code)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
