/*
 * Passes file calls on to an inner file system, logs each one and makes chosen calls fail. A
 * method first calls Begin, which adds the log entry and decides whether to inject a failure; if
 * not, the real call is made and Finish stores its result in that entry. OpenPaths keeps the path
 * behind each descriptor opened here, so that calls on a descriptor can be logged, and matched by
 * FailEvery, by path.
 */
#include "support/faulty_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

std::string_view NameOf(FileCallKind kind) {
  switch (kind) {
    case FileCallKind::Open:
      return "Open";
    case FileCallKind::Read:
      return "Read";
    case FileCallKind::PRead:
      return "PRead";
    case FileCallKind::Write:
      return "Write";
    case FileCallKind::Close:
      return "Close";
    case FileCallKind::Sync:
      return "Sync";
    case FileCallKind::StartWriteback:
      return "StartWriteback";
    case FileCallKind::WaitForWriteback:
      return "WaitForWriteback";
    case FileCallKind::Rename:
      return "Rename";
    case FileCallKind::Link:
      return "Link";
    case FileCallKind::Remove:
      return "Remove";
    case FileCallKind::StatLink:
      return "StatLink";
    case FileCallKind::StatOpen:
      return "StatOpen";
    case FileCallKind::SetTimes:
      return "SetTimes";
    case FileCallKind::SetMode:
      return "SetMode";
    case FileCallKind::SetOwner:
      return "SetOwner";
    case FileCallKind::ReadLink:
      return "ReadLink";
    case FileCallKind::OpenStep:
      return "OpenStep";
    case FileCallKind::Truncate:
      return "Truncate";
    case FileCallKind::Reserve:
      return "Reserve";
    case FileCallKind::SetNote:
      return "SetNote";
    case FileCallKind::GetNote:
      return "GetNote";
  }
  return "?";
}

// `nth` counts from 1, starting now, over calls of `kind` alone when one is given; 0 turns the
// rule off. FailCall(2, EIO, FileCallKind::Write) lets the next Write through, fails the one after
// it with -EIO and leaves later ones alone.
void FaultyFileSystem::FailCall(size_t nth, int error, std::optional<FileCallKind> kind) {
  FailNth = nth;
  FailError = error;
  FailKind = kind;
  Seen = 0;
  Fired = false;
}

// Unlike FailCall, this holds until it is set again. `path_part` may stand anywhere in the call's
// path; the target of a rename or link is not looked at.
void FaultyFileSystem::FailEvery(FileCallKind kind, std::string path_part, int error) {
  EveryKind = kind;
  EveryPathPart = std::move(path_part);
  EveryError = error;
}

// Gives one line per call, such as "Rename a b (failed)". Only injected failures are marked, not
// those of the inner file system.
std::string FaultyFileSystem::CallList() const {
  std::string list;
  for (const FileCall& call : Calls) {
    list += std::string(NameOf(call.Kind)) + " " + call.Path;
    if (!call.Target.empty()) list += " " + call.Target;
    if (call.Injected) list += " (failed)";
    list += "\n";
  }
  return list;
}

std::vector<FileCall> FaultyFileSystem::CallsOf(FileCallKind kind) const {
  std::vector<FileCall> found;
  for (const FileCall& call : Calls) {
    if (call.Kind == kind) found.push_back(call);
  }
  return found;
}

std::optional<int> FaultyFileSystem::Begin(FileCallKind kind, std::string path,
                                           std::string target) {
  Calls.push_back(FileCall{kind, std::move(path), std::move(target)});
  // The hook runs before either rule is tested, so a rule it sets can already hit this very call.
  if (BeforeEachCall) BeforeEachCall(Calls.back());
  // This rule returns before Seen goes up, so a call it fails does not count towards `nth`.
  if (EveryKind && *EveryKind == kind && Calls.back().Path.find(EveryPathPart) != std::string::npos) {
    Calls.back().Injected = true;
    Calls.back().Result = -EveryError;
    return -EveryError;
  }
  if (FailNth == 0 || Fired || (FailKind && *FailKind != kind)) return std::nullopt;
  if (++Seen != FailNth) return std::nullopt;
  Fired = true;
  Calls.back().Injected = true;
  Calls.back().Result = -FailError;
  return -FailError;
}

// Writes to the newest entry, so no other call may be logged between a method's Begin and its
// Finish.
template <typename Result>
Result FaultyFileSystem::Finish(Result result) {
  Calls.back().Result = static_cast<long>(result);
  return result;
}

// A descriptor not opened here, or already closed, shows as its number, such as "fd 7".
std::string FaultyFileSystem::PathOf(int fd) const {
  if (fd == STDOUT_FILENO) return "<stdout>";
  if (fd == AT_FDCWD) return ".";
  const auto found = OpenPaths.find(fd);
  return found == OpenPaths.end() ? "fd " + std::to_string(fd) : found->second;
}

int FaultyFileSystem::Open(const char* path, int flags, mode_t mode) {
  if (auto failed = Begin(FileCallKind::Open, path)) return *failed;
  const int fd = Finish(Inner.Open(path, flags, mode));
  if (fd >= 0) OpenPaths[fd] = path;
  return fd;
}

ssize_t FaultyFileSystem::Read(int fd, void* buffer, size_t size) {
  if (auto failed = Begin(FileCallKind::Read, PathOf(fd))) return *failed;
  return Finish(Inner.Read(fd, buffer, size));
}

// Can run on several threads at once. The lock guards the log and the failure count but is let go
// during the real read, so reads can overlap. The other methods take no lock and must not run
// beside this one.
ssize_t FaultyFileSystem::PRead(int fd, void* buffer, size_t size, uint64_t offset) {
  size_t index = 0;
  {
    std::lock_guard<std::mutex> hold(Lock);
    if (auto failed = Begin(FileCallKind::PRead, PathOf(fd))) return *failed;
    // By the time the read ends, the newest entry may belong to another thread, so Finish would
    // not do here; the index still finds this call's entry.
    index = Calls.size() - 1;
  }
  const ssize_t result = Inner.PRead(fd, buffer, size, offset);
  std::lock_guard<std::mutex> hold(Lock);
  Calls[index].Result = static_cast<long>(result);
  return result;
}

ssize_t FaultyFileSystem::Write(int fd, const void* data, size_t size) {
  if (auto failed = Begin(FileCallKind::Write, PathOf(fd))) return *failed;
  // Standard output is captured instead of written, and counts as a full write. An injected
  // failure returns earlier, so its bytes are not captured.
  if (fd == STDOUT_FILENO) {
    StandardOutput.append(static_cast<const char*>(data), size);
    return Finish(static_cast<ssize_t>(size));
  }
  return Finish(Inner.Write(fd, data, size));
}

int FaultyFileSystem::Close(int fd) {
  const auto failed = Begin(FileCallKind::Close, PathOf(fd));
  // The real close happens even when a failure is injected, so that no descriptor leaks. The path
  // had to be looked up before this erase.
  OpenPaths.erase(fd);
  const int result = Inner.Close(fd);
  if (failed) return *failed;
  return Finish(result);
}

int FaultyFileSystem::Sync(int fd) {
  if (auto failed = Begin(FileCallKind::Sync, PathOf(fd))) return *failed;
  return Finish(Inner.Sync(fd));
}

int FaultyFileSystem::StartWriteback(int fd) {
  if (auto failed = Begin(FileCallKind::StartWriteback, PathOf(fd))) return *failed;
  return Finish(Inner.StartWriteback(fd));
}

int FaultyFileSystem::WaitForWriteback(int fd, uint64_t offset, uint64_t length) {
  if (auto failed = Begin(FileCallKind::WaitForWriteback, PathOf(fd))) return *failed;
  return Finish(Inner.WaitForWriteback(fd, offset, length));
}

// `from` is logged as the path and `to` as the target. OpenPaths is not changed, so a file still
// open keeps its old path in the log.
int FaultyFileSystem::Rename(const char* from, const char* to) {
  if (auto failed = Begin(FileCallKind::Rename, from, to)) return *failed;
  return Finish(Inner.Rename(from, to));
}

int FaultyFileSystem::Link(const char* from, const char* to) {
  if (auto failed = Begin(FileCallKind::Link, from, to)) return *failed;
  return Finish(Inner.Link(from, to));
}

int FaultyFileSystem::Remove(const char* path) {
  if (auto failed = Begin(FileCallKind::Remove, path)) return *failed;
  return Finish(Inner.Remove(path));
}

int FaultyFileSystem::StatLink(const char* path, struct stat* info) {
  if (auto failed = Begin(FileCallKind::StatLink, path)) return *failed;
  return Finish(Inner.StatLink(path, info));
}

int FaultyFileSystem::StatOpen(int fd, struct stat* info) {
  if (auto failed = Begin(FileCallKind::StatOpen, PathOf(fd))) return *failed;
  return Finish(Inner.StatOpen(fd, info));
}

int FaultyFileSystem::SetTimes(int fd, const struct timespec times[2]) {
  if (auto failed = Begin(FileCallKind::SetTimes, PathOf(fd))) return *failed;
  return Finish(Inner.SetTimes(fd, times));
}

int FaultyFileSystem::SetMode(int fd, mode_t mode) {
  if (auto failed = Begin(FileCallKind::SetMode, PathOf(fd))) return *failed;
  return Finish(Inner.SetMode(fd, mode));
}

int FaultyFileSystem::SetOwner(int fd, uid_t owner, gid_t group) {
  if (auto failed = Begin(FileCallKind::SetOwner, PathOf(fd))) return *failed;
  return Finish(Inner.SetOwner(fd, owner, group));
}

ssize_t FaultyFileSystem::ReadLink(const char* path, char* buffer, size_t size) {
  if (auto failed = Begin(FileCallKind::ReadLink, path)) return *failed;
  return Finish(Inner.ReadLink(path, buffer, size));
}

// An empty name or "." means the folder itself, and an absolute name ignores the folder. A root
// folder gets no second slash: "/" and "a" give "/a", while "/b" and "a" give "/b/a".
std::string FaultyFileSystem::PathIn(int folder, const char* name) const {
  const std::string base = PathOf(folder);
  if (*name == '\0' || std::string_view(name) == ".") return base;
  if (*name == '/') return name;
  return base == "/" ? base + name : base + "/" + name;
}

int FaultyFileSystem::OpenAt(int folder, const char* name, int flags, mode_t mode) {
  // O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; a test for non-zero
  // would also take an ordinary folder open for a nameless file.
  const std::string path = PathIn(folder, (flags & O_TMPFILE) == O_TMPFILE ? "<no name>" : name);
  if (auto failed = Begin(FileCallKind::Open, path)) return *failed;
  const int fd = Finish(Inner.OpenAt(folder, name, flags, mode));
  if (fd >= 0) OpenPaths[fd] = path;
  return fd;
}

// Has a kind of its own, while OpenAt is logged as Open. Steps add up: "b" opened from "/a" is
// remembered as "/a/b", the base for the next step.
int FaultyFileSystem::OpenStep(int folder, const char* name) {
  const std::string path = PathIn(folder, name);
  if (auto failed = Begin(FileCallKind::OpenStep, path)) return *failed;
  const int fd = Finish(Inner.OpenStep(folder, name));
  if (fd >= 0) OpenPaths[fd] = path;
  return fd;
}

ssize_t FaultyFileSystem::ReadLinkOpen(int fd, char* buffer, size_t size) {
  if (auto failed = Begin(FileCallKind::ReadLink, PathOf(fd))) return *failed;
  return Finish(Inner.ReadLinkOpen(fd, buffer, size));
}

// Logged as StatLink, so a rule for that kind counts both methods.
int FaultyFileSystem::StatAt(int folder, const char* name, struct stat* info) {
  if (auto failed = Begin(FileCallKind::StatLink, PathIn(folder, name))) return *failed;
  return Finish(Inner.StatAt(folder, name, info));
}

int FaultyFileSystem::RenameAt(int folder, const char* from, const char* to) {
  if (auto failed = Begin(FileCallKind::Rename, PathIn(folder, from), PathIn(folder, to))) {
    return *failed;
  }
  return Finish(Inner.RenameAt(folder, from, to));
}

int FaultyFileSystem::LinkAt(int from_folder, const char* from, int to_folder, const char* to) {
  if (auto failed = Begin(FileCallKind::Link, PathIn(from_folder, from), PathIn(to_folder, to))) {
    return *failed;
  }
  return Finish(Inner.LinkAt(from_folder, from, to_folder, to));
}

// For a file opened without a name the logged path ends in "<no name>", and the target shows the
// name it is given. Later calls on the descriptor still show the old path.
int FaultyFileSystem::LinkOpenFile(int fd, int folder, const char* name) {
  if (auto failed = Begin(FileCallKind::Link, PathOf(fd), PathIn(folder, name))) return *failed;
  return Finish(Inner.LinkOpenFile(fd, folder, name));
}

int FaultyFileSystem::RemoveAt(int folder, const char* name) {
  if (auto failed = Begin(FileCallKind::Remove, PathIn(folder, name))) return *failed;
  return Finish(Inner.RemoveAt(folder, name));
}

int FaultyFileSystem::Truncate(int fd, uint64_t size) {
  if (auto failed = Begin(FileCallKind::Truncate, PathOf(fd))) return *failed;
  return Finish(Inner.Truncate(fd, size));
}

int FaultyFileSystem::Reserve(int fd, uint64_t offset, uint64_t length) {
  if (auto failed = Begin(FileCallKind::Reserve, PathOf(fd))) return *failed;
  return Finish(Inner.Reserve(fd, offset, length));
}

// The note's name is not logged, so calls for different notes on one file look alike.
int FaultyFileSystem::SetNote(int fd, const char* name, const void* data, size_t size) {
  if (auto failed = Begin(FileCallKind::SetNote, PathOf(fd))) return *failed;
  return Finish(Inner.SetNote(fd, name, data, size));
}

ssize_t FaultyFileSystem::GetNote(const char* path, const char* name, void* buffer, size_t size) {
  if (auto failed = Begin(FileCallKind::GetNote, path)) return *failed;
  return Finish(Inner.GetNote(path, name, buffer, size));
}

// Shares its kind with GetNote, so a rule for the nth such call counts those by path and by
// descriptor together.
ssize_t FaultyFileSystem::GetNoteOpen(int fd, const char* name, void* buffer, size_t size) {
  if (auto failed = Begin(FileCallKind::GetNote, PathOf(fd))) return *failed;
  return Finish(Inner.GetNoteOpen(fd, name, buffer, size));
}
