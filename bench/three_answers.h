/* The job's own work, which the floor and the least program share: the
   remainder by 17 of each of the three lines of "sign.in" with a plain loop,
   and their answers. Returns the count of bytes put into out. */
static int three_answers(const char* in, int size, char* out) {
  int at = 0, used = 0;
  for (int line = 0; line < 3; ++line) {
    int rest = 0;
    for (; at < size && in[at] != '\r' && in[at] != '\n'; ++at)
      rest = (rest * 10 + in[at] - '0') % 17;
    at += at < size && in[at] == '\r';
    at += at < size && in[at] == '\n';
    for (const char* answer = rest == 0 ? "YES\r\n" : "NO\r\n"; *answer != 0; ++answer)
      out[used++] = *answer;
  }
  return used;
}
