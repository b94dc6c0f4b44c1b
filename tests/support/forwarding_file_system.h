/*
 * Turns a file operation into the same operation on another FileSystem, handing arguments and
 * results over unchanged, so that a derived class keeps the plain behaviour for whatever it does
 * not override. Control goes from the caller through the virtual method to Inner and straight
 * back, and an error result travels the same way. The sole state is the reference to Inner, bound
 * at construction, so the object behind it must outlive this one. An override sees calls made on
 * this object, not work that Inner does within one of them.
 */
#pragma once

#include "platform/file_system.h"

/// A FileSystem that passes every call on to `Inner` (the real one by
/// default): a test side built on it overrides only the calls it changes.
struct ForwardingFileSystem : FileSystem {
  // Explicit, so that a FileSystem is not wrapped unnoticed where a wrapper is expected.
  explicit ForwardingFileSystem(FileSystem& inner = RealFileSystem()) : Inner(inner) {}

  int Open(const char* path, int flags, mode_t mode) override {
    return Inner.Open(path, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, size_t size) override { return Inner.Read(fd, buffer, size); }
  ssize_t PRead(int fd, void* buffer, size_t size, uint64_t offset) override {
    return Inner.PRead(fd, buffer, size, offset);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    return Inner.Write(fd, data, size);
  }
  int Close(int fd) override { return Inner.Close(fd); }
  int Sync(int fd) override { return Inner.Sync(fd); }
  int StartWriteback(int fd) override { return Inner.StartWriteback(fd); }
  int WaitForWriteback(int fd, uint64_t offset, uint64_t length) override {
    return Inner.WaitForWriteback(fd, offset, length);
  }
  int Rename(const char* from, const char* to) override { return Inner.Rename(from, to); }
  int Link(const char* from, const char* to) override { return Inner.Link(from, to); }
  int Remove(const char* path) override { return Inner.Remove(path); }
  int StatLink(const char* path, struct stat* info) override { return Inner.StatLink(path, info); }
  int StatOpen(int fd, struct stat* info) override { return Inner.StatOpen(fd, info); }
  int SetTimes(int fd, const struct timespec times[2]) override {
    return Inner.SetTimes(fd, times);
  }
  int SetMode(int fd, mode_t mode) override { return Inner.SetMode(fd, mode); }
  int SetOwner(int fd, uid_t owner, gid_t group) override {
    return Inner.SetOwner(fd, owner, group);
  }
  ssize_t ReadLink(const char* path, char* buffer, size_t size) override {
    return Inner.ReadLink(path, buffer, size);
  }
  // Goes to Inner.OpenAt, not through Open, so a derived class that changes how files open has to
  // override both.
  int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
    return Inner.OpenAt(folder, name, flags, mode);
  }
  int OpenStep(int folder, const char* name) override { return Inner.OpenStep(folder, name); }
  ssize_t ReadLinkOpen(int fd, char* buffer, size_t size) override {
    return Inner.ReadLinkOpen(fd, buffer, size);
  }
  int StatAt(int folder, const char* name, struct stat* info) override {
    return Inner.StatAt(folder, name, info);
  }
  int RenameAt(int folder, const char* from, const char* to) override {
    return Inner.RenameAt(folder, from, to);
  }
  // The two folders are plain ints and the names share a type, so swapped pairs would still
  // compile and link the wrong way round.
  int LinkAt(int from_folder, const char* from, int to_folder, const char* to) override {
    return Inner.LinkAt(from_folder, from, to_folder, to);
  }
  int LinkOpenFile(int fd, int folder, const char* name) override {
    return Inner.LinkOpenFile(fd, folder, name);
  }
  int RemoveAt(int folder, const char* name) override { return Inner.RemoveAt(folder, name); }
  int Truncate(int fd, uint64_t size) override { return Inner.Truncate(fd, size); }
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    return Inner.Reserve(fd, offset, length);
  }
  int SetNote(int fd, const char* name, const void* data, size_t size) override {
    return Inner.SetNote(fd, name, data, size);
  }
  ssize_t GetNote(const char* path, const char* name, void* buffer, size_t size) override {
    return Inner.GetNote(path, name, buffer, size);
  }
  ssize_t GetNoteOpen(int fd, const char* name, void* buffer, size_t size) override {
    return Inner.GetNoteOpen(fd, name, buffer, size);
  }

  // A reference, so a copy of this object forwards to the same file system, and one object cannot
  // be assigned to another.
  FileSystem& Inner;
};
