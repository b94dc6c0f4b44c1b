#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/signals.h"

namespace {

int ResultOf(int result) { return result < 0 ? -errno : result; }
ssize_t ResultOf(ssize_t result) { return result < 0 ? -errno : result; }

// A named pipe with no program at its other end would hold the run at its
// open for ever, board lock and all: it is opened without waiting (one for
// writing then fails), and set back to waiting for what follows. A lease
// being broken, which the open waits for otherwise, is waited for.
int OpenWithoutHanging(int folder, const char* name, int flags, mode_t mode) {
  const bool waits = (flags & O_NONBLOCK) == 0;
  int fd;
  do fd = openat(folder, name, flags | O_CLOEXEC | O_NONBLOCK, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EWOULDBLOCK && waits) {
    do fd = openat(folder, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
  } else if (fd >= 0 && waits) {
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return ResultOf(fd);
}

// Cleared once the kernel (or a filter in front of it) refuses openat2.
std::atomic<bool> g_has_openat2{true};

int OpenStepWithOpenat2(int folder, const char* name) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do fd = syscall(SYS_openat2, folder, name, &how, sizeof how);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : static_cast<int>(fd);
}

struct OsFileSystem final : FileSystem {
  int Open(const char* path, int flags, mode_t mode) override {
    return OpenWithoutHanging(AT_FDCWD, path, flags, mode);
  }
  // A read that a stop signal cut short gives EINTR, for the caller to stop.
  ssize_t Read(int fd, void* buffer, size_t size) override {
    ssize_t n;
    do n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR && !StopPending());
    return ResultOf(n);
  }
  ssize_t PRead(int fd, void* buffer, size_t size, uint64_t offset) override {
    ssize_t n;
    do n = pread(fd, buffer, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return ResultOf(n);
  }
  // A write that a stop signal cut short gives EINTR, for the caller to stop.
  ssize_t Write(int fd, const void* data, size_t size) override {
    ssize_t n;
    do n = write(fd, data, size);
    while (n < 0 && errno == EINTR && !StopPending());
    return ResultOf(n);
  }
  int Close(int fd) override { return ResultOf(close(fd)); }
  int Sync(int fd) override {
    int result;
    do result = fsync(fd);
    while (result < 0 && errno == EINTR);
    // Pipes, terminals and some special files cannot be synced; nothing is lost.
    if (result < 0 && (errno == EINVAL || errno == EROFS)) return 0;
    return ResultOf(result);
  }
  int StartWriteback(int fd) override {
    // From offset 0 with length 0: every page of the file that is still to be written.
    int result;
    do result = sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    while (result < 0 && errno == EINTR);
    return ResultOf(result);
  }
  int WaitForWriteback(int fd, uint64_t offset, uint64_t length) override {
    constexpr unsigned kFlags =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    int result;
    do result = sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), kFlags);
    while (result < 0 && errno == EINTR);
    return ResultOf(result);
  }
  int Rename(const char* from, const char* to) override { return ResultOf(rename(from, to)); }
  int Link(const char* from, const char* to) override { return ResultOf(link(from, to)); }
  int Remove(const char* path) override { return ResultOf(unlink(path)); }
  int StatLink(const char* path, struct stat* info) override { return ResultOf(lstat(path, info)); }
  int StatOpen(int fd, struct stat* info) override { return ResultOf(fstat(fd, info)); }
  int SetTimes(int fd, const struct timespec times[2]) override {
    return ResultOf(futimens(fd, times));
  }
  int SetMode(int fd, mode_t mode) override { return ResultOf(fchmod(fd, mode)); }
  int SetOwner(int fd, uid_t owner, gid_t group) override {
    return ResultOf(fchown(fd, owner, group));
  }
  ssize_t ReadLink(const char* path, char* buffer, size_t size) override {
    return ResultOf(readlink(path, buffer, size));
  }
  int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
    return OpenWithoutHanging(folder, name, flags, mode);
  }
  int OpenStep(int folder, const char* name) override {
    if (g_has_openat2.load(std::memory_order_relaxed)) {
      const int fd = OpenStepWithOpenat2(folder, name);
      // A link is refused there (ELOOP) and opened as itself below.
      if (fd >= 0 || (fd != -ENOSYS && fd != -EPERM && fd != -E2BIG && fd != -ELOOP)) return fd;
      if (fd != -ELOOP) g_has_openat2.store(false, std::memory_order_relaxed);
    }
    return ResultOf(openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
  ssize_t ReadLinkOpen(int fd, char* buffer, size_t size) override {
    return ResultOf(readlinkat(fd, "", buffer, size));
  }
  int StatAt(int folder, const char* name, struct stat* info) override {
    return ResultOf(fstatat(folder, name, info, AT_SYMLINK_NOFOLLOW));
  }
  int RenameAt(int folder, const char* from, const char* to) override {
    return ResultOf(renameat(folder, from, folder, to));
  }
  int LinkAt(int from_folder, const char* from, int to_folder, const char* to) override {
    return ResultOf(linkat(from_folder, from, to_folder, to, 0));
  }
  int LinkOpenFile(int fd, int folder, const char* name) override {
    // Through /proc, which any user may do; AT_EMPTY_PATH needs a privilege.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int result = linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW);
    if (result < 0 && errno == ENOENT && access("/proc/self/fd", X_OK) != 0) {
      result = linkat(fd, "", folder, name, AT_EMPTY_PATH);
    }
    return ResultOf(result);
  }
  int RemoveAt(int folder, const char* name) override {
    return ResultOf(unlinkat(folder, name, 0));
  }
  int Truncate(int fd, uint64_t size) override {
    return ResultOf(ftruncate(fd, static_cast<off_t>(size)));
  }
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    int result;
    do result = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                          static_cast<off_t>(length));
    while (result < 0 && errno == EINTR);
    return ResultOf(result);
  }
  int SetNote(int fd, const char* name, const void* data, size_t size) override {
    return ResultOf(fsetxattr(fd, name, data, size, 0));
  }
  ssize_t GetNote(const char* path, const char* name, void* buffer, size_t size) override {
    return ResultOf(lgetxattr(path, name, buffer, size));
  }
  ssize_t GetNoteOpen(int fd, const char* name, void* buffer, size_t size) override {
    return ResultOf(fgetxattr(fd, name, buffer, size));
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static OsFileSystem file_system;
  return file_system;
}

bool PastFileSizeLimit(uint64_t size) {
  rlimit limit{};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         size > limit.rlim_cur;
}
