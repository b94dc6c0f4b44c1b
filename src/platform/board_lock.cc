#include "platform/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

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

namespace {

// The bytes of a small file of /proc, or empty.
std::string ReadProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char block[4096];
  ssize_t got;
  // /proc/locks may be long on a busy host: read to its end.
  while ((got = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(got));
  (void)close(fd);
  return text;
}

// The process of a FLOCK line of /proc/locks on the file `st` describes:
// "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF", device in hex.
long HolderInLine(const std::string& line, const struct stat& st) {
  char kind[16] = {};
  unsigned long pid = 0, major_no = 0, minor_no = 0, inode = 0;
  if (std::sscanf(line.c_str(), "%*[^:]: %15s %*s %*s %lu %lx:%lx:%lu", kind, &pid, &major_no,
                  &minor_no, &inode) != 5) {
    return -1;
  }
  if (std::string_view(kind) != "FLOCK" || inode != st.st_ino ||
      major_no != major(st.st_dev) || minor_no != minor(st.st_dev)) {
    return -1;
  }
  return static_cast<long>(pid);
}

}  // namespace

std::string ProcessCommandName(long pid) {
  std::string name = ReadProcFile("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string DescribeLockHolder(const BoardLock& lock) {
  struct stat st {};
  if (lock.Fd < 0 || fstat(lock.Fd, &st) != 0) return "";
  const std::string locks = ReadProcFile("/proc/locks");
  size_t start = 0;
  while (start < locks.size()) {
    size_t end = locks.find('\n', start);
    if (end == std::string::npos) end = locks.size();
    const long pid = HolderInLine(locks.substr(start, end - start), st);
    start = end + 1;
    // A lock waited for ("->" lines) is no holder; those do not parse.
    if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
    const std::string name = ProcessCommandName(pid);
    if (name.empty()) return "process " + std::to_string(pid);
    return name + " (process " + std::to_string(pid) + ")";
  }
  return "";
}
