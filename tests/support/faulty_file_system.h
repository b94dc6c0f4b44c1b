#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

/// The kinds of FileSystem call, one per operation of the seam.
enum class FileCallKind {
  Open,
  Read,
  PRead,
  Write,
  Close,
  Sync,
  StartWriteback,
  WaitForWriteback,
  Rename,
  Link,
  Remove,
  StatLink,
  StatOpen,
  SetTimes,
  SetMode,
  SetOwner,
  ReadLink,
  OpenStep,
  Truncate,
  Reserve,
  SetNote,
  GetNote,
};

std::string_view NameOf(FileCallKind kind);

/// The calls on a name in a folder held open are recorded as the kind of
/// the call on a path that they stand for (OpenAt as Open, StatAt as
/// StatLink, RenameAt as Rename, LinkAt and LinkOpenFile as Link, RemoveAt as Remove,
/// ReadLinkOpen as ReadLink, GetNoteOpen as GetNote), the path being the folder's and the name;
/// a file made with no name (O_TMPFILE) is "<folder>/<no name>".

/// One call as it was made.
struct FileCall {
  FileCallKind Kind;
  std::string Path;    // the path; for a call on a descriptor, the path it was opened with
  std::string Target;  // the second path of Rename and Link
  long Result = 0;     // what the call gave back: a count, a descriptor, 0, or -errno
  bool Injected = false;
};

/// A FileSystem in front of another one (the real one by default) that
/// records every call and fails one chosen call with a chosen errno. An
/// injected failure does not reach the inner file system, except for Close,
/// which closes all the same (as Linux does when close reports an error).
struct FaultyFileSystem final : FileSystem {
  explicit FaultyFileSystem(FileSystem& inner = RealFileSystem()) : Inner(inner) {}

  /// Fails the `nth` call (1-based) of `kind`, or of any kind when none is
  /// given, with `error`. Later calls go through again.
  void FailCall(size_t nth, int error, std::optional<FileCallKind> kind = std::nullopt);

  /// Fails every call of `kind` whose path holds `path_part` with `error`.
  void FailEvery(FileCallKind kind, std::string path_part, int error);

  /// True once the chosen call has failed.
  bool FaultFired() const { return Fired; }

  /// The recorded calls of `kind`, in order.
  std::vector<FileCall> CallsOf(FileCallKind kind) const;

  /// Runs before each call, after it is counted; a test may act there (send
  /// a signal, say).
  std::function<void(const FileCall&)> BeforeEachCall;

  std::vector<FileCall> Calls;

  /// What was written to standard output, which is kept here instead.
  std::string StandardOutput;

  /// The recorded calls as "Kind path" lines, for failure messages.
  std::string CallList() const;

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  /// May be called from several threads at once.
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
  int OpenAt(int folder, const char* name, int flags, mode_t mode) override;
  int OpenStep(int folder, const char* name) override;
  ssize_t ReadLinkOpen(int fd, char* buffer, size_t size) override;
  int StatAt(int folder, const char* name, struct stat* info) override;
  int RenameAt(int folder, const char* from, const char* to) override;
  int LinkAt(int from_folder, const char* from, int to_folder, const char* to) override;
  int LinkOpenFile(int fd, int folder, const char* name) override;
  int RemoveAt(int folder, const char* name) override;
  int Truncate(int fd, uint64_t size) override;
  int Reserve(int fd, uint64_t offset, uint64_t length) override;
  int SetNote(int fd, const char* name, const void* data, size_t size) override;
  ssize_t GetNote(const char* path, const char* name, void* buffer, size_t size) override;
  ssize_t GetNoteOpen(int fd, const char* name, void* buffer, size_t size) override;

 private:
  std::string PathIn(int folder, const char* name) const;
  // Records the call; gives the injected -errno when this call is the one to fail.
  std::optional<int> Begin(FileCallKind kind, std::string path, std::string target = {});
  std::string PathOf(int fd) const;
  template <typename Result>
  Result Finish(Result result);

  FileSystem& Inner;
  std::mutex Lock;  // the records, for reads on several threads
  std::map<int, std::string> OpenPaths;
  std::optional<FileCallKind> FailKind;
  size_t FailNth = 0;
  int FailError = 0;
  size_t Seen = 0;
  bool Fired = false;
  std::optional<FileCallKind> EveryKind;
  std::string EveryPathPart;
  int EveryError = 0;
};
