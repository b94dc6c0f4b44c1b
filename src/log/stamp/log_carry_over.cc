#include "log/stamp/log_carry_over.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "log/stamp/stamp_sites.h"
#include "log/stamp/log_copy.h"
#include "log/stamp/log_lines_out.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "platform/text_writer.h"

namespace {

using std::chrono::milliseconds;

// A writer that opens, appends and closes holds the log for a moment only.
constexpr milliseconds kWriterWait{3000};
constexpr milliseconds kCarryOverLimit{10000};
// Under leases: how long the old log may stay open for writing before the
// swap, and how long programs that open the log may be kept waiting after
// it: far below the kernel's lease-break-time (45 s unless set lower; a
// quarter of it where that is less), after which the kernel would end the
// leases itself.
constexpr milliseconds kLeaseWait{1000};
constexpr milliseconds kLeaseHold{1000};
// A program waits for the carry-over in open(): the looks come often.
constexpr milliseconds kLeasePoll{1};

// Whether a program holds the old log open for writing; the time of the look
// is left out of `watch`.
bool HeldOpen(SwapSystem& system, const struct stat& file, QuietWatch& watch) {
  const CarryClock::time_point since = system.Now();
  const bool held = system.HeldOpenForWriting(file);
  LeaveOut(watch, since, system.Now());
  return held;
}

// The new log keeps the old one's last-modified time: by now, that of the
// last line appended to it. The access time stays as first kept: the copy
// itself has read the old log since.
Status KeepLatestTimes(PendingLog& log) {
  struct stat old {};
  FileSystem& files = *log.Files;
  if (const int result = files.StatOpen(log.Copy.Source->Fd, &old); result < 0) {
    return FailureFromOs(-result, kSiteStampFacts);
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
  if (const int result = files.SetTimes(log.Copy.Target->Fd, times); result < 0) {
    return FailureFromOs(-result, kSiteStampTimes);
  }
  return Success();
}

// Whether the copy stopped among a line's bytes, its end still to come.
// Right after a CR the line is whole: a host that ends its lines with a CR
// alone may write on without a pause.
bool LineOpen(const LiveCopy& copy) {
  return !copy.TextEnded && copy.State == LineState::Open;
}

// The caught-up copy: its last line ended, the old log's time kept, on disk.
Status FinishCatchUp(PendingLog& log, uint64_t before) {
  LiveCopy& copy = log.Copy;
  if (BytesCopied(copy) == before && !LineOpen(copy)) return Success();
  if (Status status = EndLastLine(copy); !status.Ok()) return status;
  if (Status status = FlushTextWriter(*copy.Target); !status.Ok()) return status;
  if (Status status = KeepLatestTimes(log); !status.Ok()) return status;
  return SyncTextWriter(*copy.Target);
}

std::string LeaseRefusal(const char* which, int result) {
  return std::string("no ") + which + " lease (" + std::strerror(-result) + ")";
}

// The read lease on the old log, taken again where a writer broke it: held
// once no program has the old log open for writing, and no writer has come
// since (taking it again where it is held tells that afresh). False while a
// writer has it open; `refused` where the lease cannot be had at all.
bool HoldOldLease(PendingLog& log, int& refused) {
  SwapSystem& system = *log.System;
  const int fd = log.Copy.Source->Fd;
  refused = 0;
  if (log.OldLeased && system.LeaseState(fd) != F_RDLCK) {
    // A writer waits in open(): it is let in, and its lines carried over
    // once it has closed the log.
    (void)system.SetLease(fd, F_UNLCK);
    log.OldLeased = false;
  }
  const int result = system.SetLease(fd, F_RDLCK);
  if (result == 0) {
    log.OldLeased = true;
    return true;
  }
  // EAGAIN: a writer has the log open, or is in the middle of opening it.
  if (result != -EAGAIN) refused = result;
  return false;
}

// The carry-over without leases: until the old file has stayed quiet and no
// program holds it open for writing, as far as /proc shows.
Status CarryOverByLooking(PendingLog& log, CarryTarget& to) {
  SwapSystem& system = *log.System;
  LiveCopy& copy = log.Copy;
  const CarryClock::time_point give_up = system.Now() + kCarryOverLimit;
  QuietWatch old_log;
  for (;;) {
    bool news = false;
    bool full = false;
    if (Status status = CopyNewsIntoRoom(copy, news, full); !status.Ok()) return status;
    if (!full) NoteLook(old_log, news, system.Now());
    if (Status status = PutOutWholeLines(to); !status.Ok()) return status;
    if (!full && IsQuiet(old_log) && !HeldOpen(system, log.OldFacts, old_log)) break;
    if (system.Now() >= give_up) return Failure(kErrorAccessDenied, kSiteStampStillWritten);
    // Between two writes: the xattr says how much the new log holds.
    if (StopRequested()) return StoppedStatus();
    system.Pause(kPollPause);
  }
  // Whatever came before the last writer closed the file, its last line ended.
  return CopyTheRest(to, give_up);
}

// The carry-over under both leases. `alone` stays true while they hold.
Status CarryOverUnderLeases(PendingLog& log, CarryTarget& to, bool& alone) {
  SwapSystem& system = *log.System;
  LiveCopy& copy = log.Copy;
  const CarryClock::duration hold = std::min<CarryClock::duration>(
      kLeaseHold, system.LeaseBreakTime() / 4);
  const CarryClock::time_point give_up = system.Now() + hold;
  for (;;) {
    int refused = 0;
    const bool held = HoldOldLease(log, refused);
    if (refused != 0) {
      log.Said = LeaseRefusal("read", refused) + " on the old log after the swap";
      break;
    }
    bool news = false;
    bool full = false;
    if (Status status = CopyNewsIntoRoom(copy, news, full); !status.Ok()) return status;
    if (Status status = PutOutWholeLines(to); !status.Ok()) return status;
    // Held all along since the lease was had: nothing more can come.
    if (held && !news && !full && system.LeaseState(copy.Source->Fd) == F_RDLCK) {
      return CopyTheRest(to, give_up);
    }
    if (system.Now() >= give_up) {
      log.Said = "the old log was still being written " +
                 std::to_string(std::chrono::duration_cast<milliseconds>(hold).count()) +
                 " ms after the swap";
      break;
    }
    // Between two writes: the xattr says how much the new log holds.
    if (StopRequested()) return StoppedStatus();
    system.Pause(kLeasePoll);
  }
  alone = false;
  to.Alone = false;
  LetGoOfLeases(log);
  return Success();
}

}  // namespace

void LetGoOfLeases(PendingLog& log) {
  // The new log first: those waiting to write it go on at once.
  if (log.NewLeased) (void)log.System->SetLease(log.Copy.Target->Fd, F_UNLCK);
  if (log.OldLeased) (void)log.System->SetLease(log.Copy.Source->Fd, F_UNLCK);
  log.NewLeased = false;
  log.OldLeased = false;
}

Status TakeLeasesForSwap(PendingLog& log) {
  SwapSystem& system = *log.System;
  LiveCopy& copy = log.Copy;
  const uint64_t before = BytesCopied(copy);
  const int written = system.SetLease(copy.Target->Fd, F_WRLCK);
  if (written < 0) {
    log.Said = LeaseRefusal("write", written) + " on the new log";
    return Success();
  }
  log.NewLeased = true;
  log.WritersAwaitedFrom = system.Now();
  const CarryClock::time_point give_up = log.WritersAwaitedFrom + kLeaseWait;
  bool looked_at_own = false;
  for (;;) {
    int refused = 0;
    if (HoldOldLease(log, refused)) break;
    // A board that started the run with the log open for writing handed it
    // that descriptor, which the run never writes through: it would keep
    // the lease away for as long as the run lives.
    if (refused == 0 && !looked_at_own) {
      looked_at_own = true;
      if (system.CloseInheritedWriters(log.OldFacts) > 0) continue;
    }
    if (refused != 0 || system.Now() >= give_up) {
      log.Said = refused != 0 ? LeaseRefusal("read", refused) + " on the old log"
                              : "the old log stayed open for writing for " +
                                    std::to_string(kLeaseWait.count()) + " ms";
      LetGoOfLeases(log);
      return Success();
    }
    if (StopRequested()) {
      LetGoOfLeases(log);
      return StoppedStatus();
    }
    bool news = false;
    if (Status status = CopyNews(copy, news); !status.Ok()) {
      LetGoOfLeases(log);
      return status;
    }
    system.Pause(kLeasePoll);
  }
  // No program writes the old log now, and none can start to: what it holds
  // is all there is, its last line as its writer left it.
  bool news = false;
  Status status = CopyNews(copy, news);
  if (status.Ok()) status = FinishCatchUp(log, before);
  if (!status.Ok()) LetGoOfLeases(log);
  return status;
}

Status CatchUpBeforeSwap(PendingLog& log) {
  SwapSystem& system = *log.System;
  // The wait for writers under leases, if any, counts.
  const CarryClock::time_point from = log.WritersAwaitedFrom != CarryClock::time_point{}
                                          ? log.WritersAwaitedFrom
                                          : system.Now();
  const CarryClock::time_point give_up = from + kWriterWait;
  LiveCopy& copy = log.Copy;
  const uint64_t before = BytesCopied(copy);
  QuietWatch watch;
  for (;;) {
    const CarryClock::time_point looked = system.Now();
    while (system.HeldOpenForWriting(log.OldFacts)) {
      if (StopRequested()) return StoppedStatus();
      if (system.Now() >= give_up) return Failure(kErrorAccessDenied, kSiteStampInUse);
      system.Pause(kPollPause);
    }
    LeaveOut(watch, looked, system.Now());
    bool news = false;
    if (Status status = CopyNews(copy, news); !status.Ok()) return status;
    NoteLook(watch, news, system.Now());
    if (!LineOpen(copy)) break;
    // A writer may have opened the log since the look and be in the middle
    // of a line: it is ended only once nothing has come for a short while.
    if (IsQuiet(watch) || system.Now() >= give_up) break;
    if (StopRequested()) return StoppedStatus();
    system.Pause(kPollPause);
  }
  return FinishCatchUp(log, before);
}

Status CarryOverAfterSwap(PendingLog& log) {
  LiveCopy& copy = log.Copy;
  FileSystem& files = *log.Files;
  SwapSystem& system = *log.System;
  const uint64_t before = BytesCopied(copy);
  CarryTarget to{files, copy, -1, copy.Source->Fd, {}, before, &system, log.NewLeased};
  WriteNote(to, before);
  Status status;
  bool alone = log.NewLeased;
  if (alone) {
    // Only this run has the new log open: its own descriptor looks at it.
    to.Reader = copy.Target->Fd;
    status = CarryOverUnderLeases(log, to, alone);
  }
  if (status.Ok() && !alone) {
    to.Reader = OpenReaderOf(files, log.Names.FolderFd, log.Names.LogName.c_str(),
                             copy.Target->Fd);
    if (to.Reader < 0) {
      LetGoOfLeases(log);
      return FailureFromOs(-to.Reader, kSiteStampCarryRoom);
    }
    status = CarryOverByLooking(log, to);
    (void)files.Close(to.Reader);
  }
  LetGoOfLeases(log);
  // Lines not carried over stay in the old log alone: none goes in in part.
  if (!status.Ok()) copy.Target->Used = 0;
  if (BytesCopied(copy) == before) return status;
  // What a stop let in is on disk as its xattr says, for the next run.
  if (IsStopped(status)) (void)SyncTextWriter(*copy.Target);
  if (!status.Ok()) return status;
  return SyncTextWriter(*copy.Target);
}
