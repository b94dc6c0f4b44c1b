#include "log/stamp/log_guards.h"

#include <fcntl.h>

#include <cerrno>

#include "log/log_sites.h"
#include "platform/error_numbers.h"
#include "platform/path_walk.h"

namespace {

// The links are judged as they stand now, and must still lead to the file
// that was looked at: one changed since then may have been planted.
Status CheckLinks(FileSystem& files, const char* log_path, const struct stat& facts) {
  const PathEnd end = FollowPath(files, log_path);
  if (end.Error != 0) return FailureFromOs(end.Error, kSiteStampPlantedLink);
  if (end.PlantedLink || !end.Found || !SameFile(end.Facts, facts)) {
    return Failure(kErrorAccessDenied, kSiteStampPlantedLink);
  }
  return Success();
}

// Every name of the log but the second one that a cut swap leaves under the
// backup name, which the rewrite clears itself.
Status CheckOneName(FileSystem& files, const LogFiles& names, const struct stat& facts) {
  nlink_t count = facts.st_nlink;
  if (count > 1) {
    struct stat backup {};
    const int result = files.StatLink(names.Backup.c_str(), &backup);
    if (result < 0 && result != -ENOENT) return FailureFromOs(-result, kSiteStampSeveralNames);
    if (result == 0 && SameFile(backup, facts)) --count;
  }
  return count > 1 ? Failure(kErrorAccessDenied, kSiteStampSeveralNames) : Success();
}

// Opening for writing asks the file system itself, ACLs and all; nothing is
// written, and the file is not emptied.
Status CheckMayWrite(FileSystem& files, const LogFiles& names, const struct stat& facts) {
  if (RunningAsRoot() && (facts.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return Failure(kErrorAccessDenied, kSiteStampReadOnly);
  }
  const int fd = files.Open(names.Log.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return FailureFromOs(-fd, kSiteStampReadOnly);
  const int closed = files.Close(fd);
  return closed < 0 ? FailureFromOs(-closed, kSiteStampReadOnly) : Success();
}

}  // namespace

Status CheckLogMayBeRewritten(FileSystem& files, const char* log_path, const LogFiles& names,
                              const struct stat& facts) {
  if (RunningAsRoot()) {
    if (Status status = CheckLinks(files, log_path, facts); !status.Ok()) return status;
  }
  if (!S_ISREG(facts.st_mode)) return Success();
  if (Status status = CheckOneName(files, names, facts); !status.Ok()) return status;
  return CheckMayWrite(files, names, facts);
}
