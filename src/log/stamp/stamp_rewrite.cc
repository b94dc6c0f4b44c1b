#include "log/stamp/stamp_rewrite.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "log/stamp/log_copy.h"
#include "log/stamp/log_guards.h"
#include "log/stamp/stamp_sites.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

namespace {

Status OsFailure(int result, uint32_t site) { return FailureFromOs(-result, site); }

// Owner first: changing it may clear the set-user-ID bits that the mode then
// sets. The times go last, after every byte is written. The owner and group
// are those the checks before the rewrite allowed for.
Status KeepFacts(FileSystem& files, TextWriter& target, const struct stat& old_facts) {
  if (Status status = FlushTextWriter(target); !status.Ok()) return status;
  uid_t owner = 0;
  gid_t group = 0;
  OwnerToKeep(old_facts, owner, group);
  if (const int result = files.SetOwner(target.Fd, owner, group); result < 0) {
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

// The log opened for the copy is the one the stamp was made from.
Status CheckSameLog(FileSystem& files, const TextReader& source, const struct stat& old_facts) {
  struct stat opened {};
  if (const int result = files.StatOpen(source.Fd, &opened); result < 0) {
    return OsFailure(result, kSiteStampFacts);
  }
  return SameFile(opened, old_facts) ? Success()
                                     : Failure(kErrorAccessDenied, kSiteStampReplaced);
}

// Starts the count of the new log from the bytes the copy writes; false
// where it cannot be had.
bool StartCounting(PendingLog& log, std::string_view stamp_line, const CopyCounting& counting) {
  const uint64_t expected = static_cast<uint64_t>(log.OldFacts.st_size) + stamp_line.size() + 2;
  LiveCopy& copy = log.Copy;
  if (!counting.Start(counting.Context, *log.Files, copy.Target->Fd, expected, copy.Tap)) {
    copy.Tap = CopyTap{};
    return false;
  }
  copy.Target->SendsOn = false;
  return true;
}

// The StampLine and every line of the old log whole so far, counted as they
// go where `count` is given.
Status CopyLog(LiveCopy& copy, Console& console, std::string_view stamp_line) {
  if (Status status = WriteLine(*copy.Target, stamp_line); !status.Ok()) return status;
  if (copy.Tap.Take != nullptr) {
    copy.Tap.Take(copy.Tap.Context, stamp_line);
    copy.Tap.Take(copy.Tap.Context, "\r\n");
  }
  return CopyWhatIsThere(copy, &console);
}

// The StampLine, every line of the old log whole so far, the old log's struct stat.
// With a `counting`, sets `counted` once the count is whole.
Status WriteNewLog(PendingLog& log, Console& console, std::string_view stamp_line,
                   const CopyCounting* counting, bool& counted) {
  LiveCopy& copy = log.Copy;
  counted = false;
  const bool started = counting != nullptr && counting->Start != nullptr &&
                       StartCounting(log, stamp_line, *counting);
  const Status copied = CopyLog(copy, console, stamp_line);
  if (started) {
    copy.Tap = CopyTap{};
    copy.Target->SendsOn = true;
    counting->End(counting->Context, copied.Ok());
    counted = copied.Ok();
  }
  if (!copied.Ok()) return copied;
  return KeepFacts(*log.Files, *copy.Target, log.OldFacts);
}

// The rewrite's PendingLog, on the reader and writer of `rewrite`.
PendingLog& NewPendingLog(FileSystem& files, const LogFiles& names, const struct stat& old_facts,
                          SwapSystem& system, PendingRewrite& rewrite) {
  PendingLog& log = rewrite.Log;
  log = PendingLog{};
  log.Files = &files;
  log.Names = names;
  log.Copy = LiveCopy{&rewrite.Source, &rewrite.Target};
  log.OldFacts = old_facts;
  log.System = &system;
  return log;
}

// Up to a new log under its temporary name, complete so far, open in `log`.
// A failure leaves no temporary file.
Status WriteLogForSwap(PendingLog& log, Console& console, std::string_view stamp_line,
                       const CopyCounting* counting = nullptr, bool* counted = nullptr) {
  FileSystem& files = *log.Files;
  const LogFiles& names = log.Names;
  // Renaming the new log over a device would leave a plain file where the
  // device was (a link to /dev/null, say): only a plain file is rewritten.
  if (!S_ISREG(log.OldFacts.st_mode)) return Failure(kErrorAccessDenied, kSiteStampNotAFile);
  // A second name left by an earlier cut swap: the log itself is whole.
  (void)files.RemoveAt(names.FolderFd, names.BackupName.c_str());

  TextReader& source = *log.Copy.Source;
  AdoptTextReader(files, -1, kSiteStampCopy, source);
  const int old_fd =
      files.OpenAt(names.FolderFd, names.LogName.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY, 0);
  // A link under the name now was swapped in since the log was looked at.
  if (old_fd == -ELOOP) return Failure(kErrorAccessDenied, kSiteStampReplaced);
  if (old_fd < 0) return FailureForPath(-old_fd, names.Log, kSiteStampCopy);
  source.Fd = old_fd;
  // The name may have been pointed elsewhere since the log was looked at and
  // checked: only that very file is copied.
  if (Status status = CheckSameLog(files, source, log.OldFacts); !status.Ok()) {
    (void)CloseTextReader(source);
    return status;
  }
  // O_EXCL: never write through a file or link that someone else put there.
  // O_APPEND: once swapped in, the log takes other programs' lines too.
  // O_RDWR: the readers beside the swap share this open file, so that this
  // run alone has the new log open and may hold a write lease on it.
  const int fd = files.OpenAt(names.FolderFd, names.TemporaryName.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_APPEND, 0600);
  if (fd < 0) {
    (void)CloseTextReader(source);
    return FailureForPath(-fd, names.Temporary, kSiteStampCreate);
  }
  AdoptTextFile(files, fd, kSiteStampCreate, *log.Copy.Target);
  bool whole = false;
  const Status status = WriteNewLog(log, console, stamp_line, counting, whole);
  if (counted != nullptr) *counted = whole && status.Ok();
  if (!status.Ok()) {
    DropNewLog(log);
    return status;
  }
  return Success();
}

void CloseReaders(LogSwap& swap) {
  for (int& fd : swap.Readers) {
    if (fd >= 0) (void)swap.Log->Files->Close(fd);
    fd = -1;
  }
}

// The new log's readers share its writer's open file (dup): another open of
// it would keep the swap from its write lease. They read at offsets of their
// own (TextReader::OwnOffset), as the writer moves the shared one.
bool OpenReaders(LogSwap& swap) {
  for (int& fd : swap.Readers) {
    fd = fcntl(swap.Log->Copy.Target->Fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      CloseReaders(swap);
      return false;
    }
  }
  return true;
}

void* RunSwap(void* argument) {
  LogSwap& swap = *static_cast<LogSwap*>(argument);
  swap.Result = SwapLogIn(*swap.Log);
  return nullptr;
}

// The swap's thread takes no signals: the break key and the others reach the
// main thread, which waits for the swap before it ends the program.
bool StartSwapThread(LogSwap& swap) {
  swap.Running = StartThreadWithoutSignals(swap.Thread, RunSwap, &swap);
  return swap.Running;
}

}  // namespace

Status RewriteLog(FileSystem& files, Console& console, const LogFiles& names,
                  std::string_view stamp_line, const struct stat& old_facts) {
  PendingRewrite rewrite;
  PendingLog& log = NewPendingLog(files, names, old_facts, OsSwapSystem(), rewrite);
  if (Status status = WriteLogForSwap(log, console, stamp_line); !status.Ok()) return status;
  return SwapLogIn(log);
}

Status RewriteLogBesideSwap(FileSystem& files, Console& console, const LogFiles& names,
                            std::string_view stamp_line, const struct stat& old_facts,
                            LogSwap& swap) {
  swap.Rewrite = std::make_unique<PendingRewrite>();
  PendingLog& log = NewPendingLog(files, names, old_facts, *swap.System, *swap.Rewrite);
  bool counted = false;
  if (Status status = WriteLogForSwap(log, console, stamp_line, &swap.Counting, &counted);
      !status.Ok()) {
    return status;
  }
  swap.Log = &log;
  swap.Counted = counted;
  swap.Result = Success();
  if (swap.AtOnce) return SwapLogIn(log);
  if (OpenReaders(swap) && StartSwapThread(swap)) return Success();
  CloseReaders(swap);
  return SwapLogIn(log);
}

std::string DescribeLogSwap(const LogSwap& swap) {
  if (swap.Running || swap.Log == nullptr || swap.Log->Said.empty()) return "";
  return "callsums: the log was swapped without file leases: " + swap.Log->Said +
         "; lines written meanwhile were carried over as /proc showed their writers\n";
}

bool NewLogInPlace(const LogSwap& swap) { return swap.Log != nullptr && swap.Log->InPlace; }

Status FinishLogSwap(LogSwap& swap) {
  if (swap.Running) {
    pthread_join(swap.Thread, nullptr);
    swap.Running = false;
  }
  if (swap.Log != nullptr) {
    CloseReaders(swap);
    CloseLogFolder(*swap.Log->Files, swap.Log->Names);
  }
  return swap.Result;
}
