#include "log/stamp/log_carry_over.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "log/log_sites.h"
#include "log/stamp/log_copy.h"
#include "platform/error_numbers.h"
#include "platform/open_writers.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A writer that opens, appends and closes holds the log for a moment only.
constexpr milliseconds kWriterWait{3000};
// How long a file must stay unchanged before it counts as done with, and on
// at least how many looks: a run that is held up itself, on a busy machine,
// still looks again before it decides.
constexpr milliseconds kQuiet{50};
constexpr int kQuietLooks = 3;
// How long the new log, which others write to all along, must be seen at a
// line end before carried lines go in: a node that writes a line in pieces
// is mostly caught by the last look, right before the write.
constexpr milliseconds kAtLineEnd{10};
constexpr milliseconds kCarryOverLimit{10000};
// Disk room set aside beyond the carried lines, for others' lines meanwhile.
constexpr uint64_t kRoomToSpare = 4096;
constexpr long kPollNanoseconds = 5 * 1000 * 1000;

void Pause() {
  const timespec pause{0, kPollNanoseconds};
  nanosleep(&pause, nullptr);
}

// How long a file has stayed as it was, counted over looks at it alone:
// the time spent on other things (the look for writers in /proc) is left out.
struct QuietWatch {
  Clock::duration Quiet{};
  int Looks = 0;
  Clock::time_point Last = Clock::now();
};

void NoteLook(QuietWatch& watch, bool changed) {
  const Clock::time_point now = Clock::now();
  if (changed) {
    watch.Quiet = {};
    watch.Looks = 0;
  } else {
    watch.Quiet += now - watch.Last;
    ++watch.Looks;
  }
  watch.Last = now;
}

void LeaveOut(QuietWatch& watch, Clock::time_point since) { watch.Last += Clock::now() - since; }

bool IsQuiet(const QuietWatch& watch, milliseconds quiet = kQuiet) {
  return watch.Quiet >= quiet && watch.Looks >= kQuietLooks;
}

// Whether a program holds the old log open for writing; the time of the look
// is left out of `watch`.
bool HeldOpen(const struct stat& file, QuietWatch& watch) {
  const Clock::time_point since = Clock::now();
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

// Copies what the old log holds now. Sets `news` when it had anything new.
Status CopyNews(LiveCopy& copy, bool& news) {
  const uint64_t before = BytesCopied(copy);
  const Status status = CopyWhatIsThere(copy, nullptr);
  news = BytesCopied(copy) != before;
  return status;
}

size_t WholePart(const LiveCopy& copy);

// As CopyNews, into a target that others write to as well: only as much as
// the writer's buffer takes without writing any of it (its CR LF for a last
// line included). Sets `full` when nothing could be taken, for whole lines
// wait to go out. A line longer than half the buffer goes out in pieces.
Status CopyNewsIntoRoom(LiveCopy& copy, bool& news, bool& full) {
  const size_t room = kWriteBufferSize - copy.Target->Used;
  full = false;
  news = false;
  if (room / 2 > 2) {
    copy.StepLimit = room / 2 - 2;
  } else if (WholePart(copy) > 0) {
    full = true;
    return Success();
  } else {
    copy.StepLimit = 0;
  }
  const Status status = CopyNews(copy, news);
  copy.StepLimit = 0;
  return status;
}

// Whether the copy stopped among a line's bytes, its end still to come.
// Right after a CR the line is whole: a host that ends its lines with a CR
// alone may write on without a pause.
bool LineOpen(const LiveCopy& copy) {
  return !copy.TextEnded && copy.State == LineState::Open;
}

// How many bytes of the writer's buffer are whole lines: up to its last LF,
// for every line the copy writes ends in CR LF and holds no other LF.
size_t WholePart(const LiveCopy& copy) {
  const TextWriter& target = *copy.Target;
  if (copy.TextEnded) return target.Used;
  for (size_t at = target.Used; at > 0; --at) {
    if (target.Buffer[at - 1] == '\n') return at;
  }
  return 0;
}

// Where lines are carried over to: a log that others append to as well.
struct CarryTarget {
  FileSystem& Files;
  LiveCopy& Copy;
  int Reader;  // the same file, for its last byte
  int NoteFd;  // the old log, for the note of how much is carried; -1 for none
  QuietWatch AtLineEnd;  // how long the target has been seen at a line end
  uint64_t Carried = 0;  // bytes of the old log that the target holds, as noted
};

// Whether the target ends at a line end (or is empty), as it stands now.
Status LooksAtLineEnd(CarryTarget& to, uint64_t& size, bool& at_line_end) {
  struct stat facts {};
  if (const int result = to.Files.StatOpen(to.Reader, &facts); result < 0) {
    return FailureFromOs(-result, kSiteStampCarryRoom);
  }
  size = static_cast<uint64_t>(facts.st_size);
  at_line_end = size == 0;
  if (size > 0) {
    char last = 0;
    const ssize_t got = to.Files.PRead(to.Reader, &last, 1, size - 1);
    if (got < 0) return FailureFromOs(static_cast<int>(-got), kSiteStampCarryRoom);
    at_line_end = got == 1 && (last == '\r' || last == '\n');
  }
  return Success();
}

// Whether `length` bytes more after `size` stay within the file size limit.
Status CheckSizeLimit(uint64_t size, uint64_t length) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size + length > limit.rlim_cur) {
    return FailureFromOs(EFBIG, kSiteStampCarryRoom);
  }
  return Success();
}

// Room for `length` bytes after `size` first: the file size limit, then the
// disk, with some to spare for lines that others add meanwhile. A file
// system that cannot set room aside is written to all the same.
Status MakeRoom(CarryTarget& to, uint64_t size, uint64_t length) {
  if (Status status = CheckSizeLimit(size, length); !status.Ok()) return status;
  int reserved = to.Files.Reserve(to.Copy.Target->Fd, size, length + kRoomToSpare);
  if (reserved == -ENOSPC) reserved = to.Files.Reserve(to.Copy.Target->Fd, size, length);
  if (reserved < 0 && reserved != -EOPNOTSUPP && reserved != -ENOSYS) {
    return FailureFromOs(-reserved, kSiteStampCarryRoom);
  }
  return Success();
}

// A note marked as pending (a "?" after the digits) is set before a write
// and made final after it: a run killed in between leaves a note that no
// later run trusts, so that it neither carries a line twice nor drops one.
void WriteNote(CarryTarget& to, uint64_t carried, bool pending = false) {
  if (to.NoteFd < 0) return;
  const std::string text = std::to_string(carried) + (pending ? "?" : "");
  (void)to.Files.SetNote(to.NoteFd, kCarriedNote, text.data(), text.size());
}

// Writes the whole lines of the buffer in one write, once the target has
// stayed at a line end for a while, room made first. Everything slow is done
// before a last look at the target's end, and the write follows that look at
// once, so that a node has the least time to begin a line in between.
Status PutOutWholeLines(CarryTarget& to) {
  TextWriter& target = *to.Copy.Target;
  const size_t whole = WholePart(to.Copy);
  if (whole == 0) {
    to.AtLineEnd = QuietWatch{};  // watched afresh once lines wait
    return Success();
  }
  uint64_t size = 0;
  bool at_line_end = false;
  if (Status status = LooksAtLineEnd(to, size, at_line_end); !status.Ok()) return status;
  NoteLook(to.AtLineEnd, !at_line_end);
  if (!at_line_end || !IsQuiet(to.AtLineEnd, kAtLineEnd)) return Success();
  if (Status status = MakeRoom(to, size, whole); !status.Ok()) return status;
  // The bytes left in the buffer are the open line, as the old log has them.
  const size_t left = target.Used - whole;
  const uint64_t carried = BytesCopied(to.Copy) - left;
  WriteNote(to, carried, true);
  const uint64_t size_looked = size;
  Status status = LooksAtLineEnd(to, size, at_line_end);
  if (status.Ok() && at_line_end && size != size_looked) status = CheckSizeLimit(size, whole);
  if (!status.Ok() || !at_line_end) {
    WriteNote(to, to.Carried);
    if (!at_line_end) NoteLook(to.AtLineEnd, true);
    return status;
  }
  const ssize_t put = to.Files.Write(target.Fd, target.Buffer, whole);
  if (put != static_cast<ssize_t>(whole)) {
    // A failed write put nothing in: the note goes back. After a short one
    // it stays pending, for part of a line is in the log.
    if (put < 0) WriteNote(to, to.Carried);
    return put < 0 ? FailureFromOs(static_cast<int>(-put), target.Site + 1)
                   : Failure(kErrorDiskWrite, target.Site + 1);
  }
  memmove(target.Buffer, target.Buffer + whole, left);
  target.Used = left;
  to.Carried = carried;
  WriteNote(to, carried);
  return Success();
}

// Waits until every line in the buffer is out, as long as the limit allows.
Status PutOutTheRest(CarryTarget& to, Clock::time_point give_up) {
  for (;;) {
    if (Status status = PutOutWholeLines(to); !status.Ok()) return status;
    if (WholePart(to.Copy) == 0) return Success();
    if (Clock::now() >= give_up) return Failure(kErrorAccessDenied, kSiteStampStillWritten);
    Pause();
  }
}

// Copies all the source still holds onto the target, whole lines at a time
// as PutOutWholeLines allows, its last line ended.
Status CopyTheRest(CarryTarget& to, Clock::time_point give_up) {
  for (;;) {
    bool news = false;
    bool full = false;
    if (Status status = CopyNewsIntoRoom(to.Copy, news, full); !status.Ok()) return status;
    if (!news && !full) break;
    if (Status status = PutOutTheRest(to, give_up); !status.Ok()) return status;
  }
  if (Status status = EndLastLine(to.Copy); !status.Ok()) return status;
  return PutOutTheRest(to, give_up);
}

// A descriptor for reading the file that `writer` writes, checked to be it.
int OpenReaderOf(FileSystem& files, const char* path, int writer) {
  struct stat made {};
  struct stat opened {};
  const int fd = files.Open(path, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return fd;
  int result = files.StatOpen(writer, &made);
  if (result == 0) result = files.StatOpen(fd, &opened);
  if (result == 0 && !SameFile(made, opened)) result = -EEXIST;
  if (result < 0) (void)files.Close(fd);
  return result < 0 ? result : fd;
}

// Passes over the first `carried` bytes of `source`, which the log holds:
// text, and past a byte 26 the raw bytes after it.
Status SkipCarried(TextReader& source, LiveCopy& copy, uint64_t carried) {
  for (uint64_t left = carried; left > 0;) {
    std::string_view text;
    if (!copy.TextEnded) {
      if (Status status = PeekBufferedText(source, text); !status.Ok()) return status;
      copy.TextEnded = text.empty() && source.MarkFound;
    }
    if (copy.TextEnded && source.Stop == source.RawStop) {
      // The next raw chunk, taken back into the buffer as not yet given.
      std::string_view chunk;
      if (Status status = NextRawTailChunk(source, chunk); !status.Ok()) return status;
      source.Start = source.Stop = source.RawStop - chunk.size();
    }
    const size_t ready = copy.TextEnded ? source.RawStop - source.Stop : text.size();
    if (ready == 0) return Failure(kErrorAccessDenied, kSiteStampFollowUp);
    const size_t skipped = ready < left ? ready : static_cast<size_t>(left);
    if (copy.TextEnded) source.Stop += skipped;
    source.Start += skipped;
    left -= skipped;
  }
  return Success();
}

// The byte before the reader's next one.
char CarriedLast(const TextReader& source) {
  return source.Start > 0 ? source.Buffer[source.Start - 1] : '\0';
}

}  // namespace

Status CatchUpBeforeSwap(PendingLog& log) {
  const Clock::time_point give_up = Clock::now() + kWriterWait;
  LiveCopy& copy = log.Copy;
  const uint64_t before = BytesCopied(copy);
  QuietWatch watch;
  for (;;) {
    const Clock::time_point looked = Clock::now();
    while (HeldOpenForWriting(log.OldFacts)) {
      if (Clock::now() >= give_up) return Failure(kErrorAccessDenied, kSiteStampInUse);
      Pause();
    }
    LeaveOut(watch, looked);
    bool news = false;
    if (Status status = CopyNews(copy, news); !status.Ok()) return status;
    NoteLook(watch, news);
    if (!LineOpen(copy)) break;
    // A writer may have opened the log since the look and be in the middle
    // of a line: it is ended only once nothing has come for a short while.
    if (IsQuiet(watch) || Clock::now() >= give_up) break;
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
  FileSystem& files = *log.Files;
  const uint64_t before = BytesCopied(copy);
  const Clock::time_point give_up = Clock::now() + kCarryOverLimit;
  CarryTarget to{files, copy, -1, copy.Source->Fd, {}, before};
  WriteNote(to, before);
  to.Reader = OpenReaderOf(files, log.Names.Log.c_str(), copy.Target->Fd);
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
    if (Clock::now() >= give_up) {
      status = Failure(kErrorAccessDenied, kSiteStampStillWritten);
      break;
    }
    Pause();
  }
  // Whatever came before the last writer closed the file, its last line ended.
  if (status.Ok()) status = CopyTheRest(to, give_up);
  // Lines not carried over stay in the old log alone: none goes in in part.
  if (!status.Ok()) copy.Target->Used = 0;
  (void)files.Close(to.Reader);
  if (!status.Ok() || BytesCopied(copy) == before) return status;
  return SyncTextWriter(*copy.Target);
}

Status CarryOverKeptBackup(FileSystem& files, const LogFiles& names, uint64_t from,
                           bool& added) {
  added = false;
  static TextReader source;
  static TextWriter target;
  if (Status status = OpenTextReader(files, names.Backup.c_str(), kSiteStampFollowUp, source);
      !status.Ok()) {
    return status;
  }
  LiveCopy copy{&source, &target};
  // Up to the note: the bytes the log holds already. An LF right after a CR
  // there belongs to that CR.
  Status status = SkipCarried(source, copy, from);
  if (status.Ok() && !copy.TextEnded && from > 0 && CarriedLast(source) == '\r') {
    copy.State = LineState::AfterCr;
  }
  const int fd = status.Ok() ? files.Open(names.Log.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW, 0)
                             : -1;
  if (status.Ok() && fd < 0) status = FailureFromOs(-fd, kSiteStampFollowUpLog);
  if (!status.Ok()) {
    (void)CloseTextReader(source);
    return status;
  }
  AdoptTextFile(files, fd, kSiteStampFollowUpLog, target);
  const int reader = OpenReaderOf(files, names.Log.c_str(), fd);
  if (reader < 0) status = FailureFromOs(-reader, kSiteStampFollowUpLog);
  if (status.Ok()) {
    CarryTarget to{files, copy, reader, source.Fd, {}, from};
    status = CopyTheRest(to, Clock::now() + kCarryOverLimit);
    added = to.Carried != from;
    (void)files.Close(reader);
  }
  if (!status.Ok()) target.Used = 0;
  const Status closed = CloseTextWriter(target);
  (void)CloseTextReader(source);
  return status.Ok() ? closed : status;
}
