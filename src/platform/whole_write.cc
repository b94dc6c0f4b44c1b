#include "platform/whole_write.h"

#include <unistd.h>

#include <cerrno>

int WriteWhole(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return 0;
}
