#include "platform/board_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos_names.h"

std::string FindBoardFile(std::string_view name) {
  std::string found(name);
  struct stat info;
  if (lstat(found.c_str(), &info) == 0) return found;
  (void)FindOtherLetterCase("", name, found);
  return found;
}

std::string CurrentFolder() {
  std::vector<char> path(4096);
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return "";
    path.resize(path.size() * 2);
  }
  return path.data();
}
