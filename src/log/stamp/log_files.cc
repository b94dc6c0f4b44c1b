#include "log/stamp/log_files.h"

#include <limits.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "log/stamp/stamp_sites.h"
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
  const std::string_view folder = FolderPart(path);
  const std::string_view name = std::string_view(path).substr(folder.size());
  names.Log = path;
  // The folder without its trailing slash, unless it is the root.
  const std::string_view folder_name =
      folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  names.Folder = folder.empty() ? "." : std::string(folder_name);
  if (linked) {
    // Beside a linked log, in a folder that may hold other programs' files,
    // the helper files take names that no other program would use.
    names.Temporary = path + std::string(kLinkedTemporarySuffix);
    names.Backup = path + std::string(kLinkedBackupSuffix);
    return Success();
  }
  names.Temporary = std::string(folder) + SiblingName(name, "tmp");
  names.Backup = std::string(folder) + SiblingName(name, "bak");
  return Success();
}
