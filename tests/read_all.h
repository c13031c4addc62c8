// What a descriptor still has to give, read up to its end: a file's bytes,
// or all that a child process writes into a pipe before it ends.
#pragma once

#include <string>
#include <unistd.h>

inline std::string readAll(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}
