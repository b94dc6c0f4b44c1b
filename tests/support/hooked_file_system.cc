/*
 * Runs a test's hook in place of a read or sync when one is set, and otherwise makes the real
 * call; opens go through first and are then shown to AfterOpen. ChoppedReads builds on this by
 * filling both read hooks with ones that shorten the request before passing it on.
 */
#include "support/hooked_file_system.h"

#include <fcntl.h>

#include <algorithm>
#include <random>

HookedFileSystem ChoppedReads(uint32_t seed, size_t longest) {
  HookedFileSystem files;
  // The capture binds to the file system that files.Real refers to, not to the local `files`, so
  // the hook stays valid after the return. `longest` must be at least 1, or the distribution has
  // no range.
  files.ReadHook = [&real = files.Real, random = std::mt19937(seed), longest](
                       int fd, void* buffer, size_t size) mutable {
    const size_t cut = std::uniform_int_distribution<size_t>(1, longest)(random);
    return real.Read(fd, buffer, std::min(size, cut));
  };
  // The cut follows from the offset, so that threads share no state.
  files.PReadHook = [&real = files.Real, seed, longest](int fd, void* buffer, size_t size,
                                                        uint64_t offset) {
    // Equal offsets get equal cuts whatever the order of the calls; at offset 0 the generator
    // starts from `seed` itself.
    std::mt19937 random(seed ^ static_cast<uint32_t>(offset * 2654435761u));
    const size_t cut = std::uniform_int_distribution<size_t>(1, longest)(random);
    return real.PRead(fd, buffer, std::min(size, cut), offset);
  };
  return files;
}

int HookedFileSystem::Open(const char* path, int flags, mode_t mode) {
  const int fd = Real.Open(path, flags, mode);
  if (fd >= 0 && AfterOpen) AfterOpen(path, fd);
  return fd;
}

ssize_t HookedFileSystem::Read(int fd, void* buffer, size_t size) {
  return ReadHook ? ReadHook(fd, buffer, size) : Real.Read(fd, buffer, size);
}

ssize_t HookedFileSystem::PRead(int fd, void* buffer, size_t size, uint64_t offset) {
  return PReadHook ? PReadHook(fd, buffer, size, offset) : Real.PRead(fd, buffer, size, offset);
}

int HookedFileSystem::Sync(int fd) { return SyncHook ? SyncHook(fd) : Real.Sync(fd); }

int HookedFileSystem::OpenAt(int folder, const char* name, int flags, mode_t mode) {
  const int fd = Real.OpenAt(folder, name, flags, mode);
  // O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared; a plain nonzero test
  // would also match folder opens.
  if (AfterOpen) AfterOpen((flags & O_TMPFILE) == O_TMPFILE ? "<no name>" : name, fd);
  return fd;
}
