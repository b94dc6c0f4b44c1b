/*
 * Finds the board's files by name and opens them so that the file opened is the one that was
 * examined. A walk first records the folder, the last name and the file's struct stat in `end`;
 * the name is then opened within that folder and compared with this record. Reading adds a check
 * of hard links and turns folders away.
 */
#include "platform/board_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos_names.h"

std::string FindBoardFile(std::string_view name) {
  std::string found(name);
  struct stat info;
  // lstat, so that a link counts as existing even when its target is missing.
  if (lstat(found.c_str(), &info) == 0) return found;
  (void)FindOtherLetterCase("", name, found);
  return found;
}

std::string CurrentFolder() {
  std::vector<char> path(4096);
  while (getcwd(path.data(), path.size()) == nullptr) {
    // Only a buffer too small is tried again, at double the size: 4096, then 8192.
    if (errno != ERANGE) return "";
    path.resize(path.size() * 2);
  }
  return path.data();
}

int OpenCheckedAt(FileSystem& files, int folder, const char* name, int flags,
                  const struct stat& checked) {
  const int fd = files.OpenAt(folder, name, flags | O_NOFOLLOW | O_NOCTTY, 0);
  if (fd < 0) return fd;
  struct stat opened {};
  int result = files.StatOpen(fd, &opened);
  // The error O_NOFOLLOW gives for a link, so callers test one value for either kind of swap.
  if (result == 0 && !SameFile(opened, checked)) result = -ELOOP;
  if (result == 0) return fd;
  (void)files.Close(fd);
  return result;
}

int OpenBoardFile(FileSystem& files, std::string_view path, int flags, OpenedPath& end) {
  if (const int result = OpenPathEnd(files, path, RunningAsRoot(), end); result < 0) {
    CloseOpenedPath(files, end);
    return result;
  }
  // From here on the folder in `end` stays open, on errors too, until the caller closes it.
  if (end.PlantedLink) return -EACCES;
  if (!end.Found) return -ENOENT;
  const int fd = OpenCheckedAt(files, end.Folder, end.Name.c_str(), flags, end.Facts);
  // The walk found no link there: one now, or another file, was swapped in since.
  if (fd != -ELOOP) return fd;
  end.PlantedLink = true;
  return -EACCES;
}

bool SeveralNamesForRoot(const OpenedPath& end, nlink_t names_left_out) {
  const struct stat& st = end.Facts;
  // With one name left out, a file of two names passes and one of three does not.
  return RunningAsRoot() && end.Found && S_ISREG(st.st_mode) &&
         st.st_nlink > 1 + names_left_out && OthersMayChange(end.FolderFacts);
}

int OpenBoardFileToRead(FileSystem& files, std::string_view path, bool& refused) {
  OpenedPath end;
  int fd = OpenBoardFile(files, path, O_RDONLY, end);
  CloseOpenedPath(files, end);
  refused = end.PlantedLink || (fd >= 0 && SeveralNamesForRoot(end));
  // A folder opens for reading without error, so it has to be turned away here.
  if (fd >= 0 && (refused || S_ISDIR(end.Facts.st_mode))) {
    (void)files.Close(fd);
    fd = refused ? -EACCES : -EISDIR;
  }
  return fd;
}
