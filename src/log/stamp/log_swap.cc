#include "log/stamp/log_swap.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "log/stamp/log_carry_over.h"
#include "log/stamp/log_copy_drop.h"
#include "log/stamp/stamp_sites.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

namespace {

Status OsFailure(int result, uint32_t site) { return FailureFromOs(-result, site); }

// File systems without hard links (FAT, say) still get the safe swap: the
// rename alone keeps the log whole; only the second name is missing then.
bool HasNoHardLinks(int os_error) {
  return os_error == EPERM || os_error == EOPNOTSUPP || os_error == EMLINK;
}

// Closes the new log without writing more.
void DropWriter(TextWriter& target) {
  target.Used = 0;
  (void)CloseTextWriter(target);
}

void CloseSource(PendingLog& log) {
  if (IsOpen(*log.Copy.Source)) (void)CloseTextReader(*log.Copy.Source);
}

// The log under its name is still the file copied, and no shorter: one
// rotated, replaced or cut back by someone else is never swapped out.
Status CheckLogUnchanged(PendingLog& log) {
  struct stat now {};
  if (const int result = log.Files->StatAt(log.Names.FolderFd, log.Names.LogName.c_str(), &now);
      result < 0) {
    return result == -ENOENT ? Failure(kErrorAccessDenied, kSiteStampReplaced)
                             : OsFailure(result, kSiteStampReplaced);
  }
  const bool same = S_ISREG(now.st_mode) && SameFile(now, log.OldFacts) &&
                    static_cast<uint64_t>(now.st_size) >= BytesCopied(log.Copy);
  return same ? Success() : Failure(kErrorAccessDenied, kSiteStampReplaced);
}

// Another run may have cleared the temporary name and begun a log of its own.
Status CheckStillOurs(FileSystem& files, const LogFiles& names, const TextWriter& target) {
  struct stat made {};
  struct stat now {};
  if (const int result = files.StatOpen(target.Fd, &made); result < 0) {
    return OsFailure(result, kSiteStampMade);
  }
  if (const int result = files.StatAt(names.FolderFd, names.TemporaryName.c_str(), &now);
      result < 0) {
    return OsFailure(result, kSiteStampStillOurs);
  }
  return SameFile(now, made) ? Success() : OsFailure(-EEXIST, kSiteStampStillOurs);
}

// The new log on disk a few MiB at a time, a stop looked for between them,
// so that neither the stop nor the sync after them waits for all of it.
Status PutNewLogOnDisk(PendingLog& log) {
  constexpr uint64_t kDiskStep = 4 * 1024 * 1024;
  TextWriter& target = *log.Copy.Target;
  if (Status status = FlushTextWriter(target); !status.Ok()) return status;
  struct stat made {};
  if (const int result = log.Files->StatOpen(target.Fd, &made); result < 0) {
    return OsFailure(result, kSiteStampMade);
  }
  for (uint64_t at = 0; at < static_cast<uint64_t>(made.st_size); at += kDiskStep) {
    if (StopRequested()) return StoppedStatus();
    // A hint: where it fails, the sync does it all.
    if (log.Files->WaitForWriteback(target.Fd, at, kDiskStep) < 0) break;
  }
  if (StopRequested()) return StoppedStatus();
  return SyncTextWriter(target);
}

// Everything the swap waits for while the old log is in place: the leases
// where they can be had, else the look in /proc for writers.
Status ReadyForSwap(PendingLog& log) {
  if (Status status = PutNewLogOnDisk(log); !status.Ok()) return status;
  if (StopRequested()) return StoppedStatus();
  if (Status status = TakeLeasesForSwap(log); !status.Ok()) return status;
  if (!log.NewLeased) {
    if (Status status = CatchUpBeforeSwap(log); !status.Ok()) return status;
  }
  return CheckLogUnchanged(log);
}

// Syncs the folder so that the names it holds now survive a power loss.
Status SyncFolder(FileSystem& files, int folder, uint32_t site) {
  const int result = files.Sync(folder);
  return result < 0 ? OsFailure(result, site) : Success();
}

// Deletes the old log's second name, only while it is still that file.
Status DropSecondName(FileSystem& files, const LogFiles& names, const struct stat& old,
                      int folder) {
  struct stat now {};
  if (const int result = files.StatAt(names.FolderFd, names.BackupName.c_str(), &now);
      result < 0) {
    return result == -ENOENT ? Success() : OsFailure(result, kSiteStampDropOld);
  }
  if (!SameFile(now, old)) return Success();
  const int removed = files.RemoveAt(names.FolderFd, names.BackupName.c_str());
  if (removed < 0 && removed != -ENOENT) return OsFailure(removed, kSiteStampDropOld);
  return SyncFolder(files, folder, kSiteStampDropSync);
}

// After the rename: the swap onto the disk, then the old log's second name gone.
// A failure keeps callers.bak, for the swap may not be on disk yet.
Status SettleSwap(PendingLog& log, bool drop_old) {
  FileSystem& files = *log.Files;
  const int folder = files.OpenAt(log.Names.FolderFd, ".", O_RDONLY | O_DIRECTORY, 0);
  if (folder < 0) return OsFailure(folder, kSiteStampFolder);
  Status status = SyncFolder(files, folder, kSiteStampFolderSync);
  if (status.Ok() && drop_old) status = DropSecondName(files, log.Names, log.OldFacts, folder);
  const int closed = files.Close(folder);
  if (status.Ok() && closed < 0) status = OsFailure(closed, kSiteStampFolderClose);
  return status;
}

// The first failure of the steps after the rename, which all run.
Status FirstFailure(const Status& a, const Status& b, const Status& c) {
  return !a.Ok() ? a : !b.Ok() ? b : c;
}

// Renames the new log over the old one. Until the rename the old log is in
// place; after it the new one is.
Status SwapIn(PendingLog& log) {
  FileSystem& files = *log.Files;
  const LogFiles& names = log.Names;
  TextWriter& target = *log.Copy.Target;
  if (Status status = CheckStillOurs(files, names, target); !status.Ok()) {
    LetGoOfLeases(log);
    DropWriter(target);  // the name is left alone: it may not be ours
    CloseSource(log);
    return status;
  }
  // The last moment a stop leaves the old log as it was; from the link on,
  // the few calls up to the rename run to their end.
  if (StopRequested()) {
    DropNewLog(log);
    return StoppedStatus();
  }
  const int linked = files.LinkAt(names.FolderFd, names.LogName.c_str(), names.FolderFd,
                                  names.BackupName.c_str());
  if (linked < 0 && !HasNoHardLinks(-linked)) {
    DropNewLog(log);
    return OsFailure(linked, kSiteStampKeepOld);
  }
  if (const int result =
          files.RenameAt(names.FolderFd, names.TemporaryName.c_str(), names.LogName.c_str());
      result < 0) {
    DropNewLog(log);
    if (linked == 0) (void)files.RemoveAt(names.FolderFd, names.BackupName.c_str());
    return OsFailure(result, kSiteStampSwap);
  }
  log.InPlace = true;
  const Status carried = CarryOverAfterSwap(log);
  Status closed = carried;
  if (carried.Ok()) {
    closed = CloseTextWriter(target);
  } else {
    DropWriter(target);
  }
  const Status source_closed = CloseTextReader(*log.Copy.Source);
  // Lines not carried over stay in the old log under its second name.
  const Status settled = SettleSwap(log, linked == 0 && carried.Ok() && source_closed.Ok());
  return FirstFailure(closed, source_closed, settled);
}

}  // namespace

void DropNewLog(PendingLog& log) {
  // A stopped run ends within its bound: a new log too large to free by then
  // keeps its name, for the next rewrite removes a temporary file it finds.
  const bool emptied = !StopRequested() || EmptyWithinBound(*log.Files, log.Copy.Target->Fd,
                                                            kStopFreeingMicroseconds);
  // The readers beside the swap share the new log's open file: closing the
  // writer alone would not end its lease.
  LetGoOfLeases(log);
  DropWriter(*log.Copy.Target);
  if (emptied) (void)log.Files->RemoveAt(log.Names.FolderFd, log.Names.TemporaryName.c_str());
  CloseSource(log);
}

Status SwapLogIn(PendingLog& log) {
  if (Status status = ReadyForSwap(log); !status.Ok()) {
    DropNewLog(log);
    return status;
  }
  return SwapIn(log);
}
