#include "platform/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A file system without advisory locks (some network ones) runs unlocked,
// as every run did before there was a lock.
bool KeepsNoLocks(int os_error) {
  return os_error == ENOLCK || os_error == EOPNOTSUPP || os_error == EINVAL || os_error == EBADF;
}

}  // namespace

BoardLock::~BoardLock() { ReleaseBoardLock(*this); }

int TryBoardLock(const char* folder, BoardLock& lock) {
  if (lock.Fd < 0) {
    lock.Fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the run may search but not read cannot be locked either; such
    // a board runs unlocked, as it always did.
    if (lock.Fd < 0) return errno == EACCES ? 0 : -errno;
  }
  int result;
  do result = flock(lock.Fd, LOCK_EX | LOCK_NB);
  while (result < 0 && errno == EINTR);
  if (result == 0 || KeepsNoLocks(errno)) return 0;
  return errno == EWOULDBLOCK ? -EWOULDBLOCK : -errno;
}

void ReleaseBoardLock(BoardLock& lock) {
  if (lock.Fd < 0) return;
  // Closing the only descriptor of the open folder ends the lock.
  (void)close(lock.Fd);
  lock.Fd = -1;
}
