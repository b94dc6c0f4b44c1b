#include "support/faulty_file_system.h"

#include <unistd.h>

namespace {

FileSystem& Real() { return RealFileSystem(); }

}  // namespace

bool FaultyFileSystem::Record(const char* operation, std::string path, std::string other) {
  const bool fail_here = static_cast<int>(Calls.size()) == FailAt ||
                         (FailOperation == operation &&
                          (path.find(FailPathPart) != std::string::npos ||
                           other.find(FailPathPart) != std::string::npos));
  Calls.push_back({operation, std::move(path), std::move(other)});
  return fail_here;
}

std::string FaultyFileSystem::NameOf(int fd) const {
  const auto found = names_.find(fd);
  if (found != names_.end()) return found->second;
  return fd == STDOUT_FILENO ? "<stdout>" : "<fd " + std::to_string(fd) + ">";
}

std::string FaultyFileSystem::CallList() const {
  std::string list;
  for (size_t index = 0; index < Calls.size(); ++index) {
    list += std::to_string(index) + " " + Calls[index].Operation + " " + Calls[index].Path;
    if (!Calls[index].OtherPath.empty()) list += " -> " + Calls[index].OtherPath;
    list += "\n";
  }
  return list;
}

int FaultyFileSystem::Open(const char* path, int flags, mode_t mode) {
  if (Record("Open", path)) return -FailErrno;
  const int fd = Real().Open(path, flags, mode);
  if (fd >= 0) names_[fd] = path;
  return fd;
}

ssize_t FaultyFileSystem::Read(int fd, void* buffer, size_t size) {
  if (Record("Read", NameOf(fd))) return -FailErrno;
  return Real().Read(fd, buffer, size);
}

ssize_t FaultyFileSystem::Write(int fd, const void* data, size_t size) {
  if (Record("Write", NameOf(fd))) return -FailErrno;
  if (fd == STDOUT_FILENO) {
    StandardOutput.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  }
  return Real().Write(fd, data, size);
}

int FaultyFileSystem::Close(int fd) {
  const bool fail = Record("Close", NameOf(fd));
  names_.erase(fd);
  const int result = Real().Close(fd);
  return fail ? -FailErrno : result;
}

int FaultyFileSystem::Sync(int fd) {
  if (Record("Sync", NameOf(fd))) return -FailErrno;
  return Real().Sync(fd);
}

int FaultyFileSystem::Rename(const char* from, const char* to) {
  if (Record("Rename", from, to)) return -FailErrno;
  return Real().Rename(from, to);
}

int FaultyFileSystem::Remove(const char* path) {
  if (Record("Remove", path)) return -FailErrno;
  return Real().Remove(path);
}

int FaultyFileSystem::StatLink(const char* path, struct stat* info) {
  if (Record("StatLink", path)) return -FailErrno;
  return Real().StatLink(path, info);
}

int FaultyFileSystem::StatOpen(int fd, struct stat* info) {
  if (Record("StatOpen", NameOf(fd))) return -FailErrno;
  return Real().StatOpen(fd, info);
}

int FaultyFileSystem::SetTimes(int fd, const struct timespec times[2]) {
  if (Record("SetTimes", NameOf(fd))) return -FailErrno;
  return Real().SetTimes(fd, times);
}

int FaultyFileSystem::SetMode(int fd, mode_t mode) {
  if (Record("SetMode", NameOf(fd))) return -FailErrno;
  return Real().SetMode(fd, mode);
}

int FaultyFileSystem::SetOwner(int fd, uid_t owner, gid_t group) {
  if (Record("SetOwner", NameOf(fd))) return -FailErrno;
  return Real().SetOwner(fd, owner, group);
}

ssize_t FaultyFileSystem::ReadLink(const char* path, char* buffer, size_t size) {
  if (Record("ReadLink", path)) return -FailErrno;
  return Real().ReadLink(path, buffer, size);
}
