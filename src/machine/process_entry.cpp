// The process entry of the program that is its own runtime, for each
// processor it runs on under Linux. The kernel leaves no return address
// and the stack pointer 16-byte aligned; the entry clears the frame
// pointer, so that no walk along the callers goes past start-up, marks
// the return address as absent for a debugger's unwinding, and calls the
// start-up routine, which never returns. It is written as the processor's
// own instructions, for no routine of the compiler's may take the stack
// the kernel leaves.

#if defined(__x86_64__)
asm(".globl _start\n"
    ".type _start, @function\n"
    "_start:\n"
    "  .cfi_startproc\n"
    "  .cfi_undefined rip\n"
    "  xor %ebp, %ebp\n"
    "  call startProcess\n"
    "  ud2\n"
    "  .cfi_endproc\n"
    ".size _start, . - _start\n");
#elif defined(__aarch64__)
asm(".globl _start\n"
    ".type _start, %function\n"
    "_start:\n"
    "  .cfi_startproc\n"
    "  .cfi_undefined x30\n"
    "  mov x29, xzr\n"
    "  mov x30, xzr\n"
    "  bl startProcess\n"
    "  udf #0\n"
    "  .cfi_endproc\n"
    ".size _start, . - _start\n");
#else
#error "_start needs the process entry of this processor"
#endif
