#include "platform/board_files.h"

#include <sys/stat.h>

#include "platform/dos_path.h"

std::string FindBoardFile(std::string_view name) {
  std::string found(name);
  struct stat info;
  if (lstat(found.c_str(), &info) == 0) return found;
  (void)FindOtherLetterCase("", name, found);
  return found;
}
