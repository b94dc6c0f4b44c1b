#include "log/stamp_rewrite.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "log/log_copy.h"
#include "log/log_sites.h"
#include "platform/error_numbers.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

namespace {

Status OsFailure(int result, uint32_t site) { return Failure(ErrorNumberFromOs(-result), site); }

// File systems without hard links (FAT, say) still get the safe swap: the
// rename alone keeps the log whole; only the second name is missing then.
bool HasNoHardLinks(int os_error) {
  return os_error == EPERM || os_error == EOPNOTSUPP || os_error == EMLINK;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The StampLine, every line of the old log whole, then its bytes from a byte 26 on.
Status CopyLines(TextReader& source, TextWriter& target, Console& console,
                 std::string_view stamp_line) {
  if (Status status = WriteLine(target, stamp_line); !status.Ok()) return status;
  uint64_t lines = 0;
  return CopyLogText(source, target, console, lines);
}

// An owner the run may not give away (or that its user namespace cannot
// name) stays the run's own.
bool MayNotGiveAway(int result) { return result == -EPERM || result == -EINVAL; }

// Owner first: changing it may clear the set-user-ID bits that the mode then
// sets. The times go last, after every byte is written.
Status KeepFacts(FileSystem& files, TextWriter& target, const struct stat& old_facts) {
  if (Status status = FlushTextWriter(target); !status.Ok()) return status;
  if (const int result = files.SetOwner(target.Fd, old_facts.st_uid, old_facts.st_gid);
      result < 0 && !MayNotGiveAway(result)) {
    return OsFailure(result, kSiteStampOwner);
  }
  if (const int result = files.SetMode(target.Fd, old_facts.st_mode & 07777); result < 0) {
    return OsFailure(result, kSiteStampMode);
  }
  const struct timespec times[2] = {old_facts.st_atim, old_facts.st_mtim};
  if (const int result = files.SetTimes(target.Fd, times); result < 0) {
    return OsFailure(result, kSiteStampTimes);
  }
  return Success();
}

// Everything up to a complete new log on disk under its temporary name,
// still open: while it is, no other file can take its inode number.
Status WriteNewLog(FileSystem& files, Console& console, TextReader& source, TextWriter& target,
                   std::string_view stamp_line, const struct stat& old_facts) {
  if (Status status = CopyLines(source, target, console, stamp_line); !status.Ok()) return status;
  if (Status status = CloseTextReader(source); !status.Ok()) return status;
  if (Status status = KeepFacts(files, target, old_facts); !status.Ok()) return status;
  return SyncTextWriter(target);
}

// Closes the new log without writing more.
void DropWriter(TextWriter& target) {
  target.Used = 0;
  (void)CloseTextWriter(target);
}

// Another run may have cleared the temporary name and begun a log of its own.
Status CheckStillOurs(FileSystem& files, const LogFiles& names, const TextWriter& target) {
  struct stat made {};
  struct stat now {};
  if (const int result = files.StatOpen(target.Fd, &made); result < 0) {
    return OsFailure(result, kSiteStampMade);
  }
  if (const int result = files.StatLink(names.Temporary.c_str(), &now); result < 0) {
    return OsFailure(result, kSiteStampStillOurs);
  }
  return SameFile(now, made) ? Success() : OsFailure(-EEXIST, kSiteStampStillOurs);
}

// Syncs the folder so that the names it holds now survive a power loss.
Status SyncFolder(FileSystem& files, int folder, uint32_t site) {
  const int result = files.Sync(folder);
  return result < 0 ? OsFailure(result, site) : Success();
}

// After the rename: the swap onto the disk, then the old log's second name gone.
// A failure keeps callers.bak, for the swap may not be on disk yet.
Status SettleSwap(FileSystem& files, const LogFiles& names, bool linked) {
  const int folder = files.Open(names.Folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (folder < 0) return OsFailure(folder, kSiteStampFolder);
  Status status = SyncFolder(files, folder, kSiteStampFolderSync);
  if (status.Ok() && linked) {
    const int removed = files.Remove(names.Backup.c_str());
    if (removed < 0 && removed != -ENOENT) {
      status = OsFailure(removed, kSiteStampDropOld);
    } else {
      status = SyncFolder(files, folder, kSiteStampDropSync);
    }
  }
  const int closed = files.Close(folder);
  if (status.Ok() && closed < 0) status = OsFailure(closed, kSiteStampFolderClose);
  return status;
}

// Renames the new log over the old one. Until the rename the old log is in
// place; after it the new one is.
Status SwapIn(FileSystem& files, const LogFiles& names, TextWriter& target) {
  if (Status status = CheckStillOurs(files, names, target); !status.Ok()) {
    DropWriter(target);  // the name is left alone: it may not be ours
    return status;
  }
  const int linked = files.Link(names.Log.c_str(), names.Backup.c_str());
  if (linked < 0 && !HasNoHardLinks(-linked)) {
    DropWriter(target);
    (void)files.Remove(names.Temporary.c_str());
    return OsFailure(linked, kSiteStampKeepOld);
  }
  if (const int result = files.Rename(names.Temporary.c_str(), names.Log.c_str()); result < 0) {
    DropWriter(target);
    (void)files.Remove(names.Temporary.c_str());
    if (linked == 0) (void)files.Remove(names.Backup.c_str());
    return OsFailure(result, kSiteStampSwap);
  }
  const Status closed = CloseTextWriter(target);
  const Status settled = SettleSwap(files, names, linked == 0);
  return closed.Ok() ? settled : closed;
}

}  // namespace

Status RewriteLog(FileSystem& files, Console& console, const LogFiles& names,
                  std::string_view stamp_line, const struct stat& old_facts) {
  // Renaming the new log over a device would leave a plain file where the
  // device was (a link to /dev/null, say): only a plain file is rewritten.
  if (!S_ISREG(old_facts.st_mode)) return Failure(kErrorAccessDenied, kSiteStampNotAFile);
  // A second name left by an earlier cut swap: the log itself is whole.
  (void)files.Remove(names.Backup.c_str());

  static TextReader source;
  if (Status status = OpenTextReader(files, names.Log.c_str(), kSiteStampCopy, source);
      !status.Ok()) {
    return status;
  }
  // O_EXCL: never write through a file or link that someone else put there.
  const int fd = files.Open(names.Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    (void)CloseTextReader(source);
    return Failure(ErrorNumberForPath(-fd, names.Temporary), kSiteStampCreate);
  }
  static TextWriter target;
  AdoptTextFile(files, fd, kSiteStampCreate, target);
  if (Status status = WriteNewLog(files, console, source, target, stamp_line, old_facts);
      !status.Ok()) {
    if (IsOpen(source)) (void)CloseTextReader(source);
    DropWriter(target);
    (void)files.Remove(names.Temporary.c_str());
    return status;
  }
  return SwapIn(files, names, target);
}
