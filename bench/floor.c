/* The least the job needs: one read of "sign.in", the remainder by 17 of
   each of its three lines with a plain loop, one write of "sign.out". */
#include <fcntl.h>
#include <unistd.h>

int main(void) {
  static char in[4096], out[16];
  int fd = open("sign.in", O_RDONLY);
  int size = (int)read(fd, in, sizeof in), at = 0, used = 0;
  for (int line = 0; line < 3; ++line) {
    int rest = 0;
    for (; at < size && in[at] != '\r' && in[at] != '\n'; ++at)
      rest = (rest * 10 + in[at] - '0') % 17;
    at += at < size && in[at] == '\r';
    at += at < size && in[at] == '\n';
    for (const char* answer = rest == 0 ? "YES\r\n" : "NO\r\n"; *answer != 0; ++answer)
      out[used++] = *answer;
  }
  fd = open("sign.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  write(fd, out, used);
  return 0;
}
