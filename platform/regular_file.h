// Opening files that the user names. A FIFO, a device or a folder can carry
// any name (x.flac), and a plain open() of a FIFO waits for a writer that may
// never come; these never wait, and take only regular files. Inline, so that
// orva uses the same code as the player without linking the platform layer.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A descriptor open for reading (close-on-exec, blocking reads), or -1 when
// path is missing, unreadable or not a regular file.
inline int OpenRegularFile(const std::string &path) {
  // The kind of file is known only once it is open, and without O_NONBLOCK
  // that open blocks on a FIFO.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (int flags = fcntl(fd, F_GETFL); flags >= 0)
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// True when path is a regular file whose first byte can be read.
inline bool RegularFileReadable(const std::string &path) {
  int fd = OpenRegularFile(path);
  if (fd < 0)
    return false;
  char first;
  ssize_t n;
  do
    n = read(fd, &first, 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  return n == 1;
}
