#pragma once

// For the libFuzzer targets only: a file system of one read-only file whose
// bytes are the fuzzer's input, served from memory in reads of a chosen size
// so that small inputs reach every buffer boundary of the text reader.

#include <algorithm>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/file_system.h"

struct FuzzFileSystem : FileSystem {
  static constexpr int kFd = 3;
  // The walk to the file: the folder it is in, and the file as a place.
  static constexpr int kFolderFd = 4;
  static constexpr int kPlaceFd = 5;
  std::string_view Name;   // the one path that opens
  std::string_view Bytes;  // its content
  size_t ReadSize = 0;     // most bytes one Read gives; 0 for as many as asked
  size_t Offset = 0;
  bool Opened = false;

  int Open(const char* path, int, mode_t) override {
    if (Opened) return -EMFILE;
    if (Name != path) return -ENOENT;
    Opened = true;
    Offset = 0;
    return kFd;
  }
  ssize_t Read(int fd, void* buffer, size_t size) override {
    if (fd != kFd || !Opened) return -EBADF;
    size_t count = std::min(size, Bytes.size() - Offset);
    if (ReadSize != 0) count = std::min(count, ReadSize);
    memcpy(buffer, Bytes.data() + Offset, count);
    Offset += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t PRead(int fd, void* buffer, size_t size, uint64_t offset) override {
    if (fd != kFd || !Opened) return -EBADF;
    if (offset >= Bytes.size()) return 0;
    size_t count = std::min(size, Bytes.size() - static_cast<size_t>(offset));
    if (ReadSize != 0) count = std::min(count, ReadSize);
    memcpy(buffer, Bytes.data() + offset, count);
    return static_cast<ssize_t>(count);
  }
  int Close(int fd) override {
    if (fd == kFolderFd || fd == kPlaceFd) return 0;
    if (fd != kFd || !Opened) return -EBADF;
    Opened = false;
    return 0;
  }
  ssize_t Write(int, const void*, size_t) override { return -EBADF; }
  int Sync(int) override { return -EBADF; }
  int StartWriteback(int) override { return -EBADF; }
  int WaitForWriteback(int, uint64_t, uint64_t) override { return -EBADF; }
  int Rename(const char*, const char*) override { return -EROFS; }
  int Link(const char*, const char*) override { return -EROFS; }
  int Remove(const char*) override { return -EROFS; }
  // The one file is root's and only its owner's to write, so that a run as
  // root reads it as it would any other.
  int StatLink(const char*, struct stat* info) override {
    *info = {};
    info->st_mode = S_IFREG | 0444;
    info->st_size = static_cast<off_t>(Bytes.size());
    return 0;
  }
  int StatOpen(int fd, struct stat* info) override {
    if (fd == kFolderFd) {
      *info = {};
      info->st_mode = S_IFDIR | 0755;
      return 0;
    }
    if (fd != kPlaceFd && (fd != kFd || !Opened)) return -EBADF;
    *info = {};
    info->st_mode = S_IFREG | 0444;
    info->st_size = static_cast<off_t>(Bytes.size());
    return 0;
  }
  int SetTimes(int, const struct timespec*) override { return -EROFS; }
  int SetMode(int, mode_t) override { return -EROFS; }
  int SetOwner(int, uid_t, gid_t) override { return -EROFS; }
  ssize_t ReadLink(const char*, char*, size_t) override { return -EINVAL; }
  int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
    return folder == kFolderFd ? Open(name, flags, mode) : -ENOENT;
  }
  int OpenStep(int folder, const char* name) override {
    if (folder == AT_FDCWD && std::string_view(name) == ".") return kFolderFd;
    return folder == kFolderFd && Name == name ? kPlaceFd : -ENOENT;
  }
  ssize_t ReadLinkOpen(int, char*, size_t) override { return -EINVAL; }
  int StatAt(int, const char*, struct stat*) override { return -ENOSYS; }
  int RenameAt(int, const char*, const char*) override { return -EROFS; }
  int LinkAt(int, const char*, int, const char*) override { return -EROFS; }
  int LinkOpenFile(int, int, const char*) override { return -EROFS; }
  int RemoveAt(int, const char*) override { return -EROFS; }
  int Truncate(int, uint64_t) override { return -EROFS; }
  int Reserve(int, uint64_t, uint64_t) override { return -EROFS; }
  int SetNote(int, const char*, const void*, size_t) override { return -EROFS; }
  ssize_t GetNote(const char*, const char*, void*, size_t) override { return -ENODATA; }
  ssize_t GetNoteOpen(int, const char*, void*, size_t) override { return -ENODATA; }
};
