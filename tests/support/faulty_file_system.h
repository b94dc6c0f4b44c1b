#pragma once

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

/// One call that reached the file system. Calls on a descriptor carry the
/// path it was opened with; a rename carries both names.
struct FileCall {
  std::string Operation;  // "Open", "Write", "Rename", ... as in FileSystem
  std::string Path;
  std::string OtherPath;
};

/// The real file system with a record of every call, failing the chosen ones
/// with `FailErrno`: the call numbered `FailAt` (0-based), and every call of
/// `FailOperation` whose path holds `FailPathPart`. A failed close still
/// closes, as on Linux. Writes to standard output go to `StandardOutput`.
struct FaultyFileSystem final : FileSystem {
  std::vector<FileCall> Calls;
  int FailAt = -1;
  std::string FailOperation;
  std::string FailPathPart;
  int FailErrno = EIO;
  std::string StandardOutput;

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t Write(int fd, const void* data, size_t size) override;
  int Close(int fd) override;
  int Sync(int fd) override;
  int Rename(const char* from, const char* to) override;
  int Remove(const char* path) override;
  int StatLink(const char* path, struct stat* info) override;
  int StatOpen(int fd, struct stat* info) override;
  int SetTimes(int fd, const struct timespec times[2]) override;
  int SetMode(int fd, mode_t mode) override;
  int SetOwner(int fd, uid_t owner, gid_t group) override;
  ssize_t ReadLink(const char* path, char* buffer, size_t size) override;

  /// The operations recorded, as "Open path" lines, for messages.
  std::string CallList() const;

 private:
  bool Record(const char* operation, std::string path, std::string other = "");
  std::string NameOf(int fd) const;
  std::map<int, std::string> names_;
};
