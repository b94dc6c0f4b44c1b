#include "log/stamp/log_files.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "log/stamp/stamp_sites.h"
#include "platform/board_files.h"
#include "platform/error_numbers.h"

namespace {

// As many hops as the operating system itself follows.
constexpr int kMaxLinkHops = 40;

// The folder part of `path` with its trailing slash, or empty for the current one.
std::string_view FolderPart(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }

char ToUpper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Names the three files of the log at `path`, and their folder.
void NameLogFiles(const std::string& path, bool linked, LogFiles& names) {
  const std::string_view folder = FolderPart(path);
  const std::string_view name = std::string_view(path).substr(folder.size());
  names.Log = path;
  names.LogName = name;
  // The folder without its trailing slash, unless it is the root.
  const std::string_view folder_name =
      folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  names.Folder = folder.empty() ? "." : std::string(folder_name);
  if (linked) {
    // Beside a linked log, in a folder that may hold other programs' files,
    // the helper files take names that no other program would use.
    names.TemporaryName = std::string(name) + std::string(kLinkedTemporarySuffix);
    names.BackupName = std::string(name) + std::string(kLinkedBackupSuffix);
  } else {
    names.TemporaryName = SiblingName(name, "tmp");
    names.BackupName = SiblingName(name, "bak");
  }
  names.Temporary = std::string(folder) + names.TemporaryName;
  names.Backup = std::string(folder) + names.BackupName;
}

// Errors that only say the path leads nowhere: the log is missing.
bool LeadsNowhere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

}  // namespace

std::string SiblingName(std::string_view name, std::string_view extension) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  const std::string_view stem = name.substr(0, dot);
  const std::string_view model = dot < name.size() ? name.substr(dot + 1) : stem;
  std::string cased(extension);
  for (size_t i = 0; i < cased.size() && !model.empty(); ++i) {
    if (IsUpper(model[std::min(i, model.size() - 1)])) cased[i] = ToUpper(cased[i]);
  }
  std::string sibling = std::string(stem) + "." + cased;
  // A log already named like its sibling keeps its whole name in front.
  if (strcasecmp(sibling.c_str(), std::string(name).c_str()) == 0) {
    sibling = std::string(name) + "." + cased;
  }
  return sibling;
}

Status FindLogFiles(FileSystem& files, std::string_view log_path, LogFiles& names) {
  std::string path(log_path);
  bool linked = false;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info;
    const int looked = files.StatLink(path.c_str(), &info);
    if (looked == -ENOENT || looked == -ENOTDIR) break;
    if (looked < 0) return FailureFromOs(-looked, kSiteStampLinkLook);
    if (!S_ISLNK(info.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t length = files.ReadLink(path.c_str(), target, sizeof target);
    if (length < 0) {
      return FailureFromOs(static_cast<int>(-length), kSiteStampLinkRead);
    }
    if (static_cast<size_t>(length) == sizeof target) {
      return FailureFromOs(ENAMETOOLONG, kSiteStampLinkRead);
    }
    linked = true;
    const std::string_view link(target, static_cast<size_t>(length));
    const bool absolute = !link.empty() && link.front() == '/';
    path = absolute ? std::string(link) : std::string(FolderPart(path)).append(link);
  }
  NameLogFiles(path, linked, names);
  return Success();
}

Status OpenLogFiles(FileSystem& files, std::string_view log_path, LogFiles& names, int& log_fd) {
  names = LogFiles{};
  OpenedPath end;
  log_fd = OpenBoardFile(files, log_path, O_RDONLY, end);
  if (end.PlantedLink) {
    CloseOpenedPath(files, end);
    return Failure(kErrorAccessDenied, kSiteStampPlantedLink);
  }
  if (end.Folder < 0) {
    if (!LeadsNowhere(-log_fd)) return FailureFromOs(-log_fd, kSiteStampLinkLook);
    NameLogFiles(std::string(log_path), false, names);
    return Success();
  }
  if (log_fd >= 0 && S_ISDIR(end.Facts.st_mode)) {
    (void)files.Close(log_fd);
    log_fd = -EISDIR;
  }
  std::string path(log_path);
  if (end.LinkFollowed) {
    path = end.FolderPath == "/" ? "/" + end.Name : end.FolderPath + "/" + end.Name;
    if (path.starts_with("./")) path.erase(0, 2);
  }
  NameLogFiles(path, end.LinkFollowed, names);
  // The walk's last part, which a path ending in "/." or ".." does not show.
  names.LogName = end.Name;
  names.FolderFd = end.Folder;
  if (log_fd < 0 || !SeveralNamesForRoot(end)) return Success();
  // A cut swap leaves the old log under the backup name too.
  struct stat backup {};
  const bool backup_named = files.StatAt(names.FolderFd, names.BackupName.c_str(), &backup) == 0 &&
                            SameFile(backup, end.Facts);
  if (SeveralNamesForRoot(end, backup_named ? 1 : 0)) {
    (void)files.Close(log_fd);
    log_fd = -1;
    CloseLogFolder(files, names);
    return Failure(kErrorAccessDenied, kSiteStampPlantedLink);
  }
  return Success();
}

void CloseLogFolder(FileSystem& files, LogFiles& names) {
  if (names.FolderFd >= 0) (void)files.Close(names.FolderFd);
  names.FolderFd = -1;
}
