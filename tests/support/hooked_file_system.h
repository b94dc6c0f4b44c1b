#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "support/forwarding_file_system.h"

/// The real file system with hooks for tests: one that each open's path and
/// descriptor are shown to, and ones that serve reads and syncs in place of
/// the real calls (which they may make). They may be called from several
/// threads.
struct HookedFileSystem final : ForwardingFileSystem {
  std::function<void(const char* path, int fd)> AfterOpen;
  std::function<ssize_t(int fd, void* buffer, size_t size)> ReadHook;
  std::function<ssize_t(int fd, void* buffer, size_t size, uint64_t offset)> PReadHook;
  std::function<int(int fd)> SyncHook;

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t PRead(int fd, void* buffer, size_t size, uint64_t offset) override;
  int Sync(int fd) override;
  /// Shows AfterOpen the name, or "<no name>" for an O_TMPFILE one.
  int OpenAt(int folder, const char* name, int flags, mode_t mode) override;

  FileSystem& Real = Inner;  // for the hooks, which may make the real call
};

/// Hands out every read cut to a length drawn at random from 1 to
/// `longest`, so that the ends of buffer fills fall anywhere: right after a
/// CR, right before its LF, on a byte 26. For one thread; its PRead cuts
/// by the offset alone, so that it may serve several threads.
HookedFileSystem ChoppedReads(uint32_t seed, size_t longest);
