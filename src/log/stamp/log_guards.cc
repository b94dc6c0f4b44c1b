#include "log/stamp/log_guards.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "log/stamp/stamp_sites.h"
#include "platform/error_numbers.h"
#include "platform/path_walk.h"

namespace {

// Every name of the log but the second one that a cut swap leaves under the
// backup name, which the rewrite clears itself.
Status CheckOneName(FileSystem& files, const LogFiles& names, const struct stat& st) {
  nlink_t count = st.st_nlink;
  if (count > 1) {
    struct stat backup {};
    const int result = files.StatAt(names.FolderFd, names.BackupName.c_str(), &backup);
    if (result < 0 && result != -ENOENT) return FailureFromOs(-result, kSiteStampSeveralNames);
    if (result == 0 && SameFile(backup, st)) --count;
  }
  return count > 1 ? Failure(kErrorAccessDenied, kSiteStampSeveralNames) : Success();
}

// Opening for writing asks the file system itself, ACLs and all; nothing is
// written, and the file is not emptied.
Status CheckMayWrite(FileSystem& files, const LogFiles& names, const struct stat& st) {
  if (RunningAsRoot() && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return Failure(kErrorAccessDenied, kSiteStampReadOnly);
  }
  const int fd = files.OpenAt(names.FolderFd, names.LogName.c_str(),
                              O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
  // A link under the name now was swapped in since the log was opened.
  if (fd == -ELOOP) return Failure(kErrorAccessDenied, kSiteStampReplaced);
  if (fd < 0) return FailureFromOs(-fd, kSiteStampReadOnly);
  const int closed = files.Close(fd);
  return closed < 0 ? FailureFromOs(-closed, kSiteStampReadOnly) : Success();
}

bool InGroup(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<size_t>(i)] == group) return true;
  }
  return false;
}

// Whether the user `owner` is a member of `group`, as the user and group
// files tell; false for a user they do not know.
bool OwnerInGroup(uid_t owner, gid_t group) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> text(static_cast<size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(owner, &entry, text.data(), text.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  if (entry.pw_gid == group) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<size_t>(i)] == group) return true;
  }
  return false;
}

// Every user who may write the log now may write the new one, whose owner
// and group are as OwnerToKeep gives them.
Status CheckOwnerKept(const struct stat& st) {
  uid_t owner = 0;
  gid_t group = 0;
  OwnerToKeep(st, owner, group);
  const mode_t mode = st.st_mode;
  // The group's members lose what the group may do.
  if (group != st.st_gid && (mode & S_IWGRP) != 0) {
    return Failure(kErrorAccessDenied, kSiteStampOwnerLost);
  }
  if (owner == st.st_uid || (mode & S_IWUSR) == 0) return Success();
  const bool through_group =
      (mode & S_IWGRP) != 0 && group == st.st_gid && OwnerInGroup(st.st_uid, group);
  return through_group ? Success() : Failure(kErrorAccessDenied, kSiteStampOwnerLost);
}

// The folder must open, for the sync of the swap, and take the new log, its
// rename and the removal of the helper files.
Status CheckFolderRights(FileSystem& files, const LogFiles& names, const struct stat& log) {
  const int folder = files.OpenAt(names.FolderFd, ".", O_RDONLY | O_DIRECTORY, 0);
  if (folder < 0) return FailureFromOs(-folder, kSiteStampFolderRights);
  struct stat st {};
  const int looked = files.StatOpen(folder, &st);
  const int closed = files.Close(folder);
  if (looked < 0) return FailureFromOs(-looked, kSiteStampFolderRights);
  if (closed < 0) return FailureFromOs(-closed, kSiteStampFolderRights);
  if (faccessat(names.FolderFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return FailureFromOs(errno, kSiteStampFolderRights);
  }
  // In a sticky folder only the owner of the folder or of the log may rename over it.
  const uid_t me = geteuid();
  if ((st.st_mode & S_ISVTX) != 0 && me != 0 && me != st.st_uid && me != log.st_uid) {
    return FailureFromOs(EPERM, kSiteStampFolderRights);
  }
  return Success();
}

}  // namespace

void OwnerToKeep(const struct stat& st, uid_t& owner, gid_t& group) {
  const bool root = RunningAsRoot();
  owner = root || geteuid() == st.st_uid ? st.st_uid : static_cast<uid_t>(-1);
  group = root || InGroup(st.st_gid) ? st.st_gid : static_cast<gid_t>(-1);
}

Status CheckLogMayBeRewritten(FileSystem& files, const LogFiles& names, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return Success();
  if (Status status = CheckOneName(files, names, st); !status.Ok()) return status;
  if (Status status = CheckMayWrite(files, names, st); !status.Ok()) return status;
  if (Status status = CheckOwnerKept(st); !status.Ok()) return status;
  return CheckFolderRights(files, names, st);
}
