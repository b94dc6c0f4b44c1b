#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/file_system.h"

/// The real file system with hooks for tests: one that each open's path and
/// descriptor are shown to, and ones that serve reads and syncs in place of
/// the real calls (which they may make). They may be called from several
/// threads.
struct HookedFileSystem final : FileSystem {
  std::function<void(const char* path, int fd)> AfterOpen;
  std::function<ssize_t(int fd, void* buffer, size_t size)> ReadHook;
  std::function<ssize_t(int fd, void* buffer, size_t size, uint64_t offset)> PReadHook;
  std::function<int(int fd)> SyncHook;

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t PRead(int fd, void* buffer, size_t size, uint64_t offset) override;
  ssize_t Write(int fd, const void* data, size_t size) override;
  int Close(int fd) override;
  int Sync(int fd) override;
  int StartWriteback(int fd) override;
  int WaitForWriteback(int fd, uint64_t offset, uint64_t length) override;
  int Rename(const char* from, const char* to) override;
  int Link(const char* from, const char* to) override;
  int Remove(const char* path) override;
  int StatLink(const char* path, struct stat* info) override;
  int StatOpen(int fd, struct stat* info) override;
  int SetTimes(int fd, const struct timespec times[2]) override;
  int SetMode(int fd, mode_t mode) override;
  int SetOwner(int fd, uid_t owner, gid_t group) override;
  ssize_t ReadLink(const char* path, char* buffer, size_t size) override;
  /// Shows AfterOpen the name, or "<no name>" for a file made without one.
  int OpenAt(int folder, const char* name, int flags, mode_t mode) override;
  int OpenStep(int folder, const char* name) override { return Real.OpenStep(folder, name); }
  ssize_t ReadLinkOpen(int fd, char* buffer, size_t size) override {
    return Real.ReadLinkOpen(fd, buffer, size);
  }
  int StatAt(int folder, const char* name, struct stat* info) override {
    return Real.StatAt(folder, name, info);
  }
  int RenameAt(int folder, const char* from, const char* to) override {
    return Real.RenameAt(folder, from, to);
  }
  int LinkAt(int from_folder, const char* from, int to_folder, const char* to) override {
    return Real.LinkAt(from_folder, from, to_folder, to);
  }
  int LinkOpenFile(int fd, int folder, const char* name) override {
    return Real.LinkOpenFile(fd, folder, name);
  }
  int RemoveAt(int folder, const char* name) override { return Real.RemoveAt(folder, name); }
  int Truncate(int fd, uint64_t size) override { return Real.Truncate(fd, size); }
  int Reserve(int fd, uint64_t offset, uint64_t length) override;
  int SetNote(int fd, const char* name, const void* data, size_t size) override;
  ssize_t GetNote(const char* path, const char* name, void* buffer, size_t size) override;
  ssize_t GetNoteOpen(int fd, const char* name, void* buffer, size_t size) override {
    return Real.GetNoteOpen(fd, name, buffer, size);
  }

  FileSystem& Real = RealFileSystem();
};

/// Hands out every read cut to a length drawn at random from 1 to
/// `longest`, so that the ends of buffer fills fall anywhere: right after a
/// CR, right before its LF, on a byte 26. For one thread; its PRead cuts
/// by the offset alone, so that it may serve several threads.
HookedFileSystem ChoppedReads(uint32_t seed, size_t longest);
