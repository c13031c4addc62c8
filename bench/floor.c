/* The least the job needs on the C library: one read of "sign.in", the
   remainder by 17 of each of its three lines with a plain loop, one write
   of "sign.out". */
#include <fcntl.h>
#include <unistd.h>

#include "three_answers.h"

int main(void) {
  static char in[4096], out[16];
  int fd = open("sign.in", O_RDONLY);
  int size = (int)read(fd, in, sizeof in);
  int used = three_answers(in, size, out);
  fd = open("sign.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  write(fd, out, used);
  return 0;
}
