#include "log/stamp/log_carry_over.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>

#include "log/stamp/stamp_sites.h"
#include "log/stamp/log_copy.h"
#include "log/stamp/log_lines_out.h"
#include "platform/error_numbers.h"
#include "platform/open_writers.h"
#include "platform/signals.h"
#include "platform/text_writer.h"

namespace {

using std::chrono::milliseconds;

// A writer that opens, appends and closes holds the log for a moment only.
constexpr milliseconds kWriterWait{3000};
constexpr milliseconds kCarryOverLimit{10000};

// Whether a program holds the old log open for writing; the time of the look
// is left out of `watch`.
bool HeldOpen(const struct stat& file, QuietWatch& watch) {
  const CarryClock::time_point since = CarryClock::now();
  const bool held = HeldOpenForWriting(file);
  LeaveOut(watch, since);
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

}  // namespace

Status CatchUpBeforeSwap(PendingLog& log) {
  const CarryClock::time_point give_up = CarryClock::now() + kWriterWait;
  LiveCopy& copy = log.Copy;
  const uint64_t before = BytesCopied(copy);
  QuietWatch watch;
  for (;;) {
    const CarryClock::time_point looked = CarryClock::now();
    while (HeldOpenForWriting(log.OldFacts)) {
      if (StopRequested()) return StoppedStatus();
      if (CarryClock::now() >= give_up) return Failure(kErrorAccessDenied, kSiteStampInUse);
      PausePoll();
    }
    LeaveOut(watch, looked);
    bool news = false;
    if (Status status = CopyNews(copy, news); !status.Ok()) return status;
    NoteLook(watch, news);
    if (!LineOpen(copy)) break;
    // A writer may have opened the log since the look and be in the middle
    // of a line: it is ended only once nothing has come for a short while.
    if (IsQuiet(watch) || CarryClock::now() >= give_up) break;
    if (StopRequested()) return StoppedStatus();
    PausePoll();
  }
  const bool line_open = LineOpen(copy);
  if (BytesCopied(copy) == before && !line_open) return Success();
  if (Status status = EndLastLine(copy); !status.Ok()) return status;
  if (Status status = FlushTextWriter(*copy.Target); !status.Ok()) return status;
  if (Status status = KeepLatestTimes(log); !status.Ok()) return status;
  return SyncTextWriter(*copy.Target);
}

Status CarryOverAfterSwap(PendingLog& log) {
  LiveCopy& copy = log.Copy;
  FileSystem& files = *log.Files;
  const uint64_t before = BytesCopied(copy);
  const CarryClock::time_point give_up = CarryClock::now() + kCarryOverLimit;
  CarryTarget to{files, copy, -1, copy.Source->Fd, {}, before};
  WriteNote(to, before);
  to.Reader = OpenReaderOf(files, log.Names.FolderFd, log.Names.LogName.c_str(), copy.Target->Fd);
  if (to.Reader < 0) return FailureFromOs(-to.Reader, kSiteStampCarryRoom);
  QuietWatch old_log;
  Status status;
  for (;;) {
    bool news = false;
    bool full = false;
    if (status = CopyNewsIntoRoom(copy, news, full); !status.Ok()) break;
    if (!full) NoteLook(old_log, news);
    if (status = PutOutWholeLines(to); !status.Ok()) break;
    if (!full && IsQuiet(old_log) && !HeldOpen(log.OldFacts, old_log)) break;
    if (CarryClock::now() >= give_up) {
      status = Failure(kErrorAccessDenied, kSiteStampStillWritten);
      break;
    }
    // Between two writes: the xattr says how much the new log holds.
    if (StopRequested()) {
      status = StoppedStatus();
      break;
    }
    PausePoll();
  }
  // Whatever came before the last writer closed the file, its last line ended.
  if (status.Ok()) status = CopyTheRest(to, give_up);
  // Lines not carried over stay in the old log alone: none goes in in part.
  if (!status.Ok()) copy.Target->Used = 0;
  (void)files.Close(to.Reader);
  if (BytesCopied(copy) == before) return status;
  // What a stop let in is on disk as its xattr says, for the next run.
  if (IsStopped(status)) (void)SyncTextWriter(*copy.Target);
  if (!status.Ok()) return status;
  return SyncTextWriter(*copy.Target);
}

