#include "platform/board_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <strings.h>

std::string FindBoardFile(std::string_view name) {
  const std::string exact(name);
  struct stat info;
  if (lstat(exact.c_str(), &info) == 0) return exact;
  DIR* folder = opendir(".");
  if (folder == nullptr) return exact;
  std::string found;
  int matches = 0;
  while (const dirent* entry = readdir(folder)) {
    if (strcasecmp(entry->d_name, exact.c_str()) == 0) {
      found = entry->d_name;
      ++matches;
    }
  }
  closedir(folder);
  return matches == 1 ? found : exact;
}
