#include "log/stamp/log_carry_over.h"

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdint>

#include "log/log_sites.h"
#include "platform/error_numbers.h"
#include "platform/open_writers.h"
#include "platform/text_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A writer that opens, appends and closes holds the log for a moment only.
constexpr milliseconds kWriterWait{3000};
// How long the old file must stay unchanged before it counts as done with.
constexpr milliseconds kQuiet{50};
constexpr milliseconds kCarryOverLimit{10000};
constexpr long kPollNanoseconds = 5 * 1000 * 1000;

void Pause() {
  const timespec pause{0, kPollNanoseconds};
  nanosleep(&pause, nullptr);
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

// Copies what the old log holds now. Sets `news` when it had anything new.
Status CopyNews(LiveCopy& copy, bool& news) {
  const uint64_t before = BytesCopied(copy);
  const Status status = CopyWhatIsThere(copy, nullptr);
  news = BytesCopied(copy) != before;
  return status;
}

// Whether the copy stopped among a line's bytes, its end still to come.
// Right after a CR the line is whole: a host that ends its lines with a CR
// alone may write on without a pause.
bool LineOpen(const LiveCopy& copy) {
  return !copy.TextEnded && copy.State == LineState::Open;
}

}  // namespace

Status CatchUpBeforeSwap(PendingLog& log) {
  const Clock::time_point give_up = Clock::now() + kWriterWait;
  LiveCopy& copy = log.Copy;
  const uint64_t before = BytesCopied(copy);
  Clock::time_point last_news = Clock::now();
  for (;;) {
    while (HeldOpenForWriting(log.OldFacts)) {
      if (Clock::now() >= give_up) return Failure(kErrorAccessDenied, kSiteStampInUse);
      Pause();
    }
    bool news = false;
    if (Status status = CopyNews(copy, news); !status.Ok()) return status;
    if (!LineOpen(copy)) break;
    // A writer may have opened the log since the look and be in the middle
    // of a line: it is ended only once nothing has come for a short while.
    const Clock::time_point now = Clock::now();
    if (news) last_news = now;
    if (now - last_news >= kQuiet || now >= give_up) break;
    Pause();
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
  const uint64_t before = BytesCopied(copy);
  const Clock::time_point start = Clock::now();
  Clock::time_point last_news = start;
  for (;;) {
    bool news = false;
    if (Status status = CopyNews(copy, news); !status.Ok()) return status;
    const Clock::time_point now = Clock::now();
    if (news) last_news = now;
    // Others append to the new log too: only whole lines go out, each in
    // one write, so that no line of theirs lands inside one of these.
    if (!LineOpen(copy)) {
      if (Status status = FlushTextWriter(*copy.Target); !status.Ok()) return status;
    }
    if (now - last_news >= kQuiet && !HeldOpenForWriting(log.OldFacts)) break;
    if (now - start >= kCarryOverLimit) {
      (void)FlushTextWriter(*copy.Target);
      return Failure(kErrorAccessDenied, kSiteStampStillWritten);
    }
    Pause();
  }
  // Whatever came before the last writer closed the file.
  bool news = false;
  if (Status status = CopyNews(copy, news); !status.Ok()) return status;
  const bool line_open = LineOpen(copy);
  if (Status status = EndLastLine(copy); !status.Ok()) return status;
  if (BytesCopied(copy) == before && !line_open) return FlushTextWriter(*copy.Target);
  return SyncTextWriter(*copy.Target);
}
