/*
 * Both functions advance through the buffer by whatever each write call takes, until nothing is
 * left or an errno value is returned; the bounded one polls before every piece.
 */
#include "platform/whole_write.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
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

int WriteWholeWithin(int fd, const char* bytes, size_t size, int bound_ms) {
  while (size > 0) {
    pollfd ready{fd, POLLOUT, 0};
    const int result = poll(&ready, 1, bound_ms);
    // The retry polls with the full `bound_ms` again, so interruptions and multiple pieces can
    // make the whole call outlast one bound.
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return errno;
    if (result == 0) return ETIMEDOUT;
    // Room for PIPE_BUF bytes takes this piece whole; a file takes any.
    const ssize_t put = write(fd, bytes, std::min<size_t>(size, PIPE_BUF));
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return 0;
}
