#include "log/stamp/log_lines_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "log/stamp/stamp_sites.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "platform/text_writer.h"

namespace {

// How long the new log, which others write to all along, must be seen at a
// line end before carried lines go in: a node that writes a line in pieces
// is mostly caught by the last look, right before the write.
constexpr std::chrono::milliseconds kAtLineEnd{10};
// Disk room set aside beyond the carried lines, for others' lines meanwhile.
constexpr uint64_t kRoomToSpare = 4096;

// Whether the target ends at a line end (or is empty), as it stands now.
Status LooksAtLineEnd(CarryTarget& to, uint64_t& size, bool& at_line_end) {
  struct stat st {};
  if (const int result = to.Files.StatOpen(to.Reader, &st); result < 0) {
    return FailureFromOs(-result, kSiteStampCarryRoom);
  }
  size = static_cast<uint64_t>(st.st_size);
  // Where only this run writes the target, it ends where the run left it:
  // inside a line only while that line's rest is what waits to go in.
  at_line_end = size == 0 || to.Alone;
  if (!at_line_end) {
    char last = 0;
    const ssize_t got = to.Files.PRead(to.Reader, &last, 1, size - 1);
    if (got < 0) return FailureFromOs(static_cast<int>(-got), kSiteStampCarryRoom);
    at_line_end = got == 1 && (last == '\r' || last == '\n');
  }
  return Success();
}

// Room for `length` bytes after `size` first: the file size limit, then the
// disk, with some to spare for lines that others add meanwhile. A file
// system that cannot set room aside is written to all the same.
Status MakeRoom(CarryTarget& to, uint64_t size, uint64_t length) {
  if (PastFileSizeLimit(size + length)) return FailureFromOs(EFBIG, kSiteStampCarryRoom);
  int reserved = to.Files.Reserve(to.Copy.Target->Fd, size, length + kRoomToSpare);
  if (reserved == -ENOSPC) reserved = to.Files.Reserve(to.Copy.Target->Fd, size, length);
  if (reserved < 0 && reserved != -EOPNOTSUPP && reserved != -ENOSYS) {
    return FailureFromOs(-reserved, kSiteStampCarryRoom);
  }
  return Success();
}

// Waits until every line in the buffer is out, as long as the limit allows.
Status PutOutTheRest(CarryTarget& to, CarryClock::time_point give_up) {
  for (;;) {
    if (Status status = PutOutWholeLines(to); !status.Ok()) return status;
    if (WholePart(to.Copy) == 0) return Success();
    if (to.System->Now() >= give_up) return Failure(kErrorAccessDenied, kSiteStampStillWritten);
    if (StopRequested()) return StoppedStatus();
    to.System->Pause(kPollPause);
  }
}

}  // namespace

void NoteLook(QuietWatch& watch, bool changed, CarryClock::time_point now) {
  if (changed) {
    watch.Quiet = {};
    watch.Looks = 0;
  } else {
    // The first look only starts the count of time.
    if (watch.Last != CarryClock::time_point{}) watch.Quiet += now - watch.Last;
    ++watch.Looks;
  }
  watch.Last = now;
}

void LeaveOut(QuietWatch& watch, CarryClock::time_point since, CarryClock::time_point now) {
  if (watch.Last != CarryClock::time_point{}) watch.Last += now - since;
}

bool IsQuiet(const QuietWatch& watch, std::chrono::milliseconds quiet) {
  return watch.Quiet >= quiet && watch.Looks >= kQuietLooks;
}

Status CopyNews(LiveCopy& copy, bool& news) {
  const uint64_t before = BytesCopied(copy);
  const Status status = CopyWhatIsThere(copy, nullptr);
  news = BytesCopied(copy) != before;
  return status;
}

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

// Up to the buffer's last LF: every line the copy writes ends in CR LF and
// holds no other LF.
size_t WholePart(const LiveCopy& copy) {
  const TextWriter& target = *copy.Target;
  if (copy.TextEnded) return target.Used;
  for (size_t at = target.Used; at > 0; --at) {
    if (target.Buffer[at - 1] == '\n') return at;
  }
  return 0;
}

void WriteNote(CarryTarget& to, uint64_t carried, bool pending) {
  if (to.NoteFd < 0) return;
  const std::string text = std::to_string(carried) + (pending ? "?" : "");
  (void)to.Files.SetNote(to.NoteFd, kCarriedNote, text.data(), text.size());
}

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
  NoteLook(to.AtLineEnd, !at_line_end, to.System->Now());
  if (!at_line_end || (!to.Alone && !IsQuiet(to.AtLineEnd, kAtLineEnd))) return Success();
  if (Status status = MakeRoom(to, size, whole); !status.Ok()) return status;
  // The bytes left in the buffer are the open line, as the old log has them.
  const size_t left = target.Used - whole;
  const uint64_t carried = BytesCopied(to.Copy) - left;
  WriteNote(to, carried, true);
  const uint64_t size_looked = size;
  Status status = LooksAtLineEnd(to, size, at_line_end);
  if (status.Ok() && at_line_end && size != size_looked && PastFileSizeLimit(size + whole)) {
    status = FailureFromOs(EFBIG, kSiteStampCarryRoom);
  }
  if (!status.Ok() || !at_line_end) {
    WriteNote(to, to.Carried);
    if (!at_line_end) NoteLook(to.AtLineEnd, true, to.System->Now());
    return status;
  }
  const ssize_t put = to.Files.Write(target.Fd, target.Buffer.get(), whole);
  if (put != static_cast<ssize_t>(whole)) {
    // A failed write put nothing in: the xattr goes back. After a short one
    // it stays pending, for part of a line is in the log.
    if (put < 0) WriteNote(to, to.Carried);
    return put < 0 ? FailureFromOs(static_cast<int>(-put), target.Site + 1)
                   : Failure(kErrorDiskWrite, target.Site + 1);
  }
  memmove(target.Buffer.get(), target.Buffer.get() + whole, left);
  target.Used = left;
  to.Carried = carried;
  WriteNote(to, carried);
  return Success();
}

Status CopyTheRest(CarryTarget& to, CarryClock::time_point give_up) {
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

int OpenReaderOf(FileSystem& files, int folder, const char* name, int writer) {
  struct stat made {};
  struct stat opened {};
  const int fd = files.OpenAt(folder, name, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return fd;
  int result = files.StatOpen(writer, &made);
  if (result == 0) result = files.StatOpen(fd, &opened);
  if (result == 0 && !SameFile(made, opened)) result = -EEXIST;
  if (result < 0) (void)files.Close(fd);
  return result < 0 ? result : fd;
}

