#include "platform/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "platform/error_numbers.h"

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

bool OthersMayChange(const struct stat& st) {
  return st.st_uid != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0) ||
         (st.st_mode & S_IWOTH) != 0;
}

bool OthersMayChangeFolder(FileSystem& files, const std::string& folder, int& error) {
  struct stat st {};
  if (const int result = files.StatLink(folder.empty() ? "." : folder.c_str(), &st);
      result < 0) {
    error = -result;
    return false;
  }
  return OthersMayChange(st);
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

namespace {

// Moves the walk into the folder `fd`, whose struct stat is `st`.
void EnterFolder(FileSystem& files, OpenedPath& end, int fd, const struct stat& st,
                 const std::string& path) {
  if (end.Folder >= 0) (void)files.Close(end.Folder);
  end.Folder = fd;
  end.FolderFacts = st;
  end.FolderPath = path;
}

// Starts the walk over from `/` or the current folder.
int EnterStart(FileSystem& files, OpenedPath& end, bool from_root) {
  const char* start = from_root ? "/" : ".";
  const int fd = files.OpenStep(AT_FDCWD, start);
  if (fd < 0) return fd;
  struct stat st {};
  if (const int result = files.StatOpen(fd, &st); result < 0) {
    (void)files.Close(fd);
    return result;
  }
  EnterFolder(files, end, fd, st, start);
  return 0;
}

// The text of the link open at `fd`, which is closed.
int TakeLinkText(FileSystem& files, int fd, std::string& text) {
  char target[PATH_MAX];
  const ssize_t length = files.ReadLinkOpen(fd, target, sizeof target);
  (void)files.Close(fd);
  if (length < 0) return static_cast<int>(length);
  if (length == 0 || static_cast<size_t>(length) == sizeof target) return -ENAMETOOLONG;
  text.assign(target, static_cast<size_t>(length));
  return 0;
}

// One part of the walk: `name` in the folder held, with `left` parts after it.
int Step(FileSystem& files, OpenedPath& end, const std::string& name, std::deque<std::string>& left,
         bool judge_links, int& hops) {
  const int fd = files.OpenStep(end.Folder, name.c_str());
  if (fd == -ENOENT && left.empty()) {
    end.Name = name;
    return 0;
  }
  if (fd < 0) return fd;
  struct stat st {};
  if (const int result = files.StatOpen(fd, &st); result < 0) {
    (void)files.Close(fd);
    return result;
  }
  if (S_ISLNK(st.st_mode)) {
    // Judged by the descriptor of the folder it sits in, which no swap changes.
    if (judge_links && (st.st_uid != 0 || OthersMayChange(end.FolderFacts))) {
      (void)files.Close(fd);
      end.Name = name;
      end.PlantedLink = true;
      return 0;
    }
    std::string text;
    if (++hops > kMaxLinkHops) {
      (void)files.Close(fd);
      return -ELOOP;
    }
    if (const int result = TakeLinkText(files, fd, text); result < 0) return result;
    end.LinkFollowed = true;
    if (text.front() == '/') {
      if (const int result = EnterStart(files, end, true); result < 0) return result;
    }
    std::deque<std::string> parts = PartsOf(text);
    left.insert(left.begin(), parts.begin(), parts.end());
    return 0;
  }
  if (left.empty()) {
    (void)files.Close(fd);
    end.Name = name;
    end.Found = true;
    end.Facts = st;
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    (void)files.Close(fd);
    return -ENOTDIR;
  }
  EnterFolder(files, end, fd, st,
              name == ".." ? end.FolderPath + "/.." : Join(end.FolderPath, name));
  return 0;
}

}  // namespace

int OpenPathEnd(FileSystem& files, std::string_view path, bool judge_links, OpenedPath& end) {
  CloseOpenedPath(files, end);
  end = OpenedPath{};
  if (const int result = EnterStart(files, end, !path.empty() && path.front() == '/'); result < 0) {
    return result;
  }
  std::deque<std::string> left = PartsOf(path);
  int hops = 0;
  while (!left.empty() && !end.PlantedLink) {
    const std::string name = left.front();
    left.pop_front();
    end.Name.clear();
    if (const int result = Step(files, end, name, left, judge_links, hops); result < 0) {
      return result;
    }
  }
  return 0;
}

void CloseOpenedPath(FileSystem& files, OpenedPath& end) {
  if (end.Folder >= 0) (void)files.Close(end.Folder);
  end.Folder = -1;
}

Status WalkFailure(int result, uint32_t site) {
  if (result == -ENOENT) return {kErrorPathNotFound, site, ENOENT};
  return FailureFromOs(-result, site);
}

std::string PathOf(const PathEnd& end) { return Join(end.Folder, end.Name); }

bool RunningAsRoot() { return geteuid() == 0; }
