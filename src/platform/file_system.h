#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

/// What the program needs of the file system. Every call returns its result
/// (a descriptor, a byte count, or 0) or a negative errno value. The real side
/// calls the operating system; tests put a side in front of it that records
/// and fails chosen calls (ForwardingFileSystem in tests/support passes on
/// whatever a test side leaves alone). Each method names the system call the
/// real side makes; it retries where EINTR cut it short, unless said.
/// How long a write to a pipe, FIFO or device may go without taking a byte,
/// and a FIFO's open without a reader, before it fails: the run must never
/// wait for ever with the board locked.
constexpr int kOutputStallMilliseconds = 10 * 1000;

struct FileSystem {
  virtual ~FileSystem() = default;
  /// kOutputStallMilliseconds; tests set a shorter bound.
  int OutputStallMilliseconds = kOutputStallMilliseconds;
  /// open(2); a FIFO or device that would wait is opened without waiting.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  /// read(2); EINTR is handed back once a stop is pending, so that a stop
  /// signal ends a wait.
  virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;
  /// pread(2): reads at `offset` without moving the descriptor's position, so
  /// that several threads may read one open file at once.
  virtual ssize_t PRead(int fd, void* buffer, size_t size, uint64_t offset) = 0;
  /// write(2); EINTR is handed back once a stop is pending, as for Read.
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
  /// close(2).
  virtual int Close(int fd) = 0;
  /// fsync(2); a file that cannot be synced (a pipe, a terminal) gives 0.
  virtual int Sync(int fd) = 0;
  /// sync_file_range(2) with SYNC_FILE_RANGE_WRITE over the whole file:
  /// starts putting what was written to `fd` on the disk and returns without
  /// waiting, so that a later Sync has less left to wait for. A hint: a file
  /// that cannot take it gives an error and nothing is lost.
  virtual int StartWriteback(int fd) = 0;
  /// sync_file_range(2) that writes and waits: puts `length` bytes of `fd`
  /// from `offset` on the disk, so that a step that watches for a stop can
  /// wait in short pieces and leave little to a Sync. A hint too: it is no
  /// sync, and a failure loses nothing.
  virtual int WaitForWriteback(int fd, uint64_t offset, uint64_t length) = 0;
  /// rename(2).
  virtual int Rename(const char* from, const char* to) = 0;
  /// link(2): a second name `to` for the file `from`.
  virtual int Link(const char* from, const char* to) = 0;
  /// unlink(2).
  virtual int Remove(const char* path) = 0;
  /// lstat(2): the struct stat of `path` itself, not of what a link points to.
  virtual int StatLink(const char* path, struct stat* info) = 0;
  /// fstat(2).
  virtual int StatOpen(int fd, struct stat* info) = 0;
  /// futimens(2).
  virtual int SetTimes(int fd, const struct timespec times[2]) = 0;
  /// fchmod(2).
  virtual int SetMode(int fd, mode_t mode) = 0;
  /// fchown(2).
  virtual int SetOwner(int fd, uid_t owner, gid_t group) = 0;
  /// readlink(2).
  virtual ssize_t ReadLink(const char* path, char* buffer, size_t size) = 0;

  // Calls on a name in a folder held open, for paths that must not change
  // between a look and its use. `folder` may be AT_FDCWD.

  /// openat(2); with O_TMPFILE, an unnamed file in `folder`.
  virtual int OpenAt(int folder, const char* name, int flags, mode_t mode) = 0;
  /// One step of a walk: `name` in `folder` opened as a place only (O_PATH),
  /// a symbolic link as the link itself, never followed: openat2(2) with
  /// RESOLVE_NO_SYMLINKS where the kernel has it, else openat(2) with
  /// O_PATH | O_NOFOLLOW.
  virtual int OpenStep(int folder, const char* name) = 0;
  /// readlinkat(2) with an empty name: the text of the symbolic link that
  /// `fd` (from OpenStep) is.
  virtual ssize_t ReadLinkOpen(int fd, char* buffer, size_t size) = 0;
  /// fstatat(2) with AT_SYMLINK_NOFOLLOW: StatLink of `name` in `folder`.
  virtual int StatAt(int folder, const char* name, struct stat* info) = 0;
  /// renameat(2) within one folder.
  virtual int RenameAt(int folder, const char* from, const char* to) = 0;
  /// linkat(2) without AT_SYMLINK_FOLLOW: a second name `to` in `to_folder`
  /// for `from` in `from_folder`; a link under `from` gets the name itself,
  /// never what it points to.
  virtual int LinkAt(int from_folder, const char* from, int to_folder, const char* to) = 0;
  /// linkat(2) of /proc/self/fd/FD (or with AT_EMPTY_PATH): gives the open
  /// file `fd` (an O_TMPFILE one, say) the name `name` in `folder`; fails
  /// with EEXIST where the name is taken.
  virtual int LinkOpenFile(int fd, int folder, const char* name) = 0;
  /// unlinkat(2).
  virtual int RemoveAt(int folder, const char* name) = 0;
  /// ftruncate(2).
  virtual int Truncate(int fd, uint64_t size) = 0;
  /// fallocate(2) with FALLOC_FL_KEEP_SIZE: sets aside disk room for
  /// `length` bytes from `offset` without changing the file's size, so that
  /// writing them there cannot run out of room.
  virtual int Reserve(int fd, uint64_t offset, uint64_t length) = 0;
  /// fsetxattr(2): the extended attribute (xattr) `name` of the open file,
  /// a few bytes of the program's own.
  virtual int SetNote(int fd, const char* name, const void* data, size_t size) = 0;
  /// lgetxattr(2): the xattr `name` of `path` itself, not through a link.
  virtual ssize_t GetNote(const char* path, const char* name, void* buffer, size_t size) = 0;
  /// fgetxattr(2): GetNote of the file open at `fd`, so that the xattr read
  /// is that very file's.
  virtual ssize_t GetNoteOpen(int fd, const char* name, void* buffer, size_t size) = 0;
};

/// True when a file of `size` bytes would pass the file size limit
/// (ulimit -f), so that room is refused before a write, not cut in it.
bool PastFileSizeLimit(uint64_t size);

/// True when two struct stat of StatLink or StatOpen describe the same file.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The operating system's file system.
FileSystem& RealFileSystem();
