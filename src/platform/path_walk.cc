#include "platform/path_walk.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace {

// As many hops as the operating system itself follows.
constexpr int kMaxLinkHops = 40;

// The parts of `path` between slashes, "." left out.
std::deque<std::string> PartsOf(std::string_view path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? folder + name : folder + "/" + name;
}

// Errors that only say the path leads nowhere.
bool CannotBeFollowed(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

// The text of the link at `path`; false, with `error` set where it cannot be
// read, or when it is too long to follow.
bool ReadLinkText(FileSystem& files, const std::string& path, std::string& text, int& error) {
  char target[PATH_MAX];
  const ssize_t length = files.ReadLink(path.c_str(), target, sizeof target);
  if (length < 0 && !CannotBeFollowed(static_cast<int>(-length))) {
    error = static_cast<int>(-length);
  }
  if (length <= 0 || static_cast<size_t>(length) == sizeof target) return false;
  text.assign(target, static_cast<size_t>(length));
  return true;
}

}  // namespace

bool OthersMayChangeFolder(FileSystem& files, const std::string& folder, int& error) {
  struct stat facts {};
  if (const int result = files.StatLink(folder.empty() ? "." : folder.c_str(), &facts);
      result < 0) {
    error = -result;
    return false;
  }
  return facts.st_uid != 0 || ((facts.st_mode & S_IWGRP) != 0 && facts.st_gid != 0) ||
         (facts.st_mode & S_IWOTH) != 0;
}

PathEnd FollowPath(FileSystem& files, std::string_view path) {
  PathEnd end;
  // Folder holds no link: each part is added once it is known to be none.
  std::string folder = !path.empty() && path.front() == '/' ? "/" : "";
  std::deque<std::string> left = PartsOf(path);
  int hops = 0;
  while (!left.empty()) {
    end.Name = left.front();
    left.pop_front();
    const std::string here = Join(folder, end.Name);
    end.Folder = folder.empty() ? "." : folder;
    if (const int result = files.StatLink(here.c_str(), &end.Facts); result < 0) {
      if (!CannotBeFollowed(-result)) end.Error = -result;
      // Missing: what follows cannot be reached either.
      for (const std::string& part : left) end.Name += "/" + part;
      return end;
    }
    if (!S_ISLNK(end.Facts.st_mode)) {
      folder = here;
      continue;
    }
    std::string target;
    if (end.Facts.st_uid != 0 || OthersMayChangeFolder(files, folder, end.Error)) {
      end.PlantedLink = true;
    }
    if (++hops > kMaxLinkHops || !ReadLinkText(files, here, target, end.Error)) return end;
    if (target.front() == '/') folder = "/";
    std::deque<std::string> parts = PartsOf(target);
    left.insert(left.begin(), parts.begin(), parts.end());
  }
  end.Found = !end.Name.empty();
  return end;
}

std::string PathOf(const PathEnd& end) { return Join(end.Folder, end.Name); }

bool RunningAsRoot() { return geteuid() == 0; }
