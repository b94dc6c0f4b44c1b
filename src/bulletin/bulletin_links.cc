#include "bulletin/bulletin_links.h"

#include "platform/error_numbers.h"
#include "platform/path_walk.h"

namespace {

// A link on the way, or the file as one of several names.
bool MayBePlanted(FileSystem& files, const PathEnd& end, int& error) {
  if (end.PlantedLink) return true;
  if (!end.Found || !S_ISREG(end.Facts.st_mode) || end.Facts.st_nlink < 2) return false;
  return end.Facts.st_uid != 0 || OthersMayChangeFolder(files, end.Folder, error);
}

}  // namespace

Status CheckBulletinLinks(FileSystem& files, std::string_view path, uint32_t site) {
  if (path.empty() || !RunningAsRoot()) return Success();
  const PathEnd end = FollowPath(files, path);
  int error = end.Error;
  // A planted link first: one swapped while it is read gives some other error.
  if (MayBePlanted(files, end, error)) return Failure(kErrorAccessDenied, site);
  return error != 0 ? FailureFromOs(error, site) : Success();
}
