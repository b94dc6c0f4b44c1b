#include "log/stamp_rewrite.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>

#include "log/log_copy.h"
#include "log/log_sites.h"
#include "platform/error_numbers.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

namespace {

Status OsFailure(int result, uint32_t site) { return FailureFromOs(-result, site); }

// File systems without hard links (FAT, say) still get the safe swap: the
// rename alone keeps the log whole; only the second name is missing then.
bool HasNoHardLinks(int os_error) {
  return os_error == EPERM || os_error == EOPNOTSUPP || os_error == EMLINK;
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

// Everything up to a complete new log under its temporary name, still open:
// while it is, no other file can take its inode number.
Status WriteNewLog(FileSystem& files, Console& console, TextReader& source, TextWriter& target,
                   std::string_view stamp_line, const struct stat& old_facts) {
  if (Status status = CopyLines(source, target, console, stamp_line); !status.Ok()) return status;
  if (Status status = CloseTextReader(source); !status.Ok()) return status;
  return KeepFacts(files, target, old_facts);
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

// The new log on disk, then renamed over the old one.
Status PutInPlace(FileSystem& files, const LogFiles& names, TextWriter& target) {
  if (Status status = SyncTextWriter(target); !status.Ok()) {
    DropWriter(target);
    (void)files.Remove(names.Temporary.c_str());
    return status;
  }
  return SwapIn(files, names, target);
}

// Up to a complete new log under its temporary name, open in `target`. A
// failure leaves no temporary file.
Status WriteLogForSwap(FileSystem& files, Console& console, const LogFiles& names,
                       std::string_view stamp_line, const struct stat& old_facts,
                       TextWriter& target) {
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
    return FailureForPath(-fd, names.Temporary, kSiteStampCreate);
  }
  AdoptTextFile(files, fd, kSiteStampCreate, target);
  if (Status status = WriteNewLog(files, console, source, target, stamp_line, old_facts);
      !status.Ok()) {
    if (IsOpen(source)) (void)CloseTextReader(source);
    DropWriter(target);
    (void)files.Remove(names.Temporary.c_str());
    return status;
  }
  return Success();
}

// One rewrite a run: its writer's buffer is kept out of the stack.
TextWriter& NewLogWriter() {
  static TextWriter writer;
  return writer;
}

void CloseReaders(LogSwap& swap) {
  for (int& fd : swap.Readers) {
    if (fd >= 0) (void)swap.Files->Close(fd);
    fd = -1;
  }
}

// Opens the new log for reading under its temporary name; checked to be the
// file just written, for the name is no proof of that.
bool OpenReaders(LogSwap& swap) {
  FileSystem& files = *swap.Files;
  struct stat made {};
  if (files.StatOpen(swap.Target->Fd, &made) < 0) return false;
  for (int& fd : swap.Readers) {
    fd = files.Open(swap.Names.Temporary.c_str(), O_RDONLY, 0);
    struct stat opened {};
    if (fd < 0 || files.StatOpen(fd, &opened) < 0 || !SameFile(opened, made)) {
      CloseReaders(swap);
      return false;
    }
  }
  return true;
}

void* RunSwap(void* argument) {
  LogSwap& swap = *static_cast<LogSwap*>(argument);
  swap.Result = PutInPlace(*swap.Files, swap.Names, *swap.Target);
  return nullptr;
}

// The swap's thread takes no signals: the break key and the others reach the
// main thread, which waits for the swap before it ends the program.
bool StartSwapThread(LogSwap& swap) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  swap.Running = pthread_create(&swap.Thread, nullptr, RunSwap, &swap) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return swap.Running;
}

}  // namespace

Status RewriteLog(FileSystem& files, Console& console, const LogFiles& names,
                  std::string_view stamp_line, const struct stat& old_facts) {
  TextWriter& target = NewLogWriter();
  if (Status status = WriteLogForSwap(files, console, names, stamp_line, old_facts, target);
      !status.Ok()) {
    return status;
  }
  return PutInPlace(files, names, target);
}

Status RewriteLogBesideSwap(FileSystem& files, Console& console, const LogFiles& names,
                            std::string_view stamp_line, const struct stat& old_facts,
                            LogSwap& swap) {
  TextWriter& target = NewLogWriter();
  if (Status status = WriteLogForSwap(files, console, names, stamp_line, old_facts, target);
      !status.Ok()) {
    return status;
  }
  swap.Files = &files;
  swap.Names = names;
  swap.Target = &target;
  swap.Result = Success();
  if (OpenReaders(swap) && StartSwapThread(swap)) return Success();
  CloseReaders(swap);
  return PutInPlace(files, names, target);
}

Status FinishLogSwap(LogSwap& swap) {
  if (swap.Running) {
    pthread_join(swap.Thread, nullptr);
    swap.Running = false;
  }
  if (swap.Files != nullptr) CloseReaders(swap);
  return swap.Result;
}
