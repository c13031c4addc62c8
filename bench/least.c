/* The least program that does the job, against which the wall time of a
   run is measured: its own entry and four system calls, with no C library
   and nothing else started. One read of "sign.in", the remainder by 17 of
   each of its three lines with a plain loop, one write of "sign.out". */
#include <asm/unistd.h>
#include <linux/fcntl.h>

#include "three_answers.h"

static long call4(long number, long a, long b, long c, long d) {
  long result;
#if defined(__x86_64__)
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                   : "rcx", "r11", "memory");
#elif defined(__aarch64__)
  register long x8 __asm__("x8") = number, x0 __asm__("x0") = a, x1 __asm__("x1") = b,
                   x2 __asm__("x2") = c, x3 __asm__("x3") = d;
  __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  result = x0;
#else
#error "the least program needs the system calls of this processor"
#endif
  return result;
}

void run(void) {
  static char in[4096], out[16];
  long fd = call4(__NR_openat, AT_FDCWD, (long)"sign.in", O_RDONLY, 0);
  int size = (int)call4(__NR_read, fd, (long)in, sizeof in, 0);
  int used = three_answers(in, size, out);
  fd = call4(__NR_openat, AT_FDCWD, (long)"sign.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  call4(__NR_write, fd, (long)out, used, 0);
  call4(__NR_exit_group, 0, 0, 0, 0);
}

#if defined(__x86_64__)
__asm__(".globl _start\n_start:\n  xor %ebp, %ebp\n  call run\n  ud2\n");
#else
__asm__(".globl _start\n_start:\n  mov x29, xzr\n  bl run\n  udf #0\n");
#endif
