// The piece reader (see piece_reader.h), and the thread's buffer and day
// table that it reads and counts into.

#include "log/count/piece_reader.h"

#include <algorithm>
#include <cstring>

#include "log/count/keyword_matcher.h"
#include "log/count/piece_marks.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "platform/text_reader.h"

namespace piece_reader {

namespace {

static_assert(kCallLineCapacity < kCarryBytes && kMarkReadAhead <= kSlackBytes);

// A read of the next bytes: no more than the piece seems to need, so that
// small pieces read little, and never past the source's End.
size_t ReadSizeFor(const PieceReader& reader) {
  size_t size = kReadBytes;
  if (reader.To > reader.NextRead && reader.To - reader.NextRead < kReadBytes) {
    size = static_cast<size_t>(reader.To - reader.NextRead + kPageBytes) / kPageBytes * kPageBytes;
    size = std::min(size, kReadBytes);
  }
  const uint64_t end = reader.Source->End;
  if (end <= reader.NextRead) return 0;
  return static_cast<size_t>(std::min<uint64_t>(size, end - reader.NextRead));
}

// The next bytes read behind the kept ones in the thread's buffer.
Status ReadNext(PieceReader& reader, const char* keep, size_t& got) {
  const PieceSource& source = *reader.Source;
  char* read_area = reader.Buffer->Text + kCarryBytes;
  const size_t kept = static_cast<size_t>(reader.End - keep);
  if (kept > 0) memmove(read_area - kept, keep, kept);
  got = 0;
  if (const size_t size = ReadSizeFor(reader); size > 0 && !reader.Ended->Stopped) {
    ssize_t read = static_cast<ssize_t>(size);
    if (source.Bytes != nullptr) {
      memcpy(read_area, source.Bytes + reader.NextRead, size);
    } else {
      read = source.Sequential ? source.Files->Read(source.Fd, read_area, size)
                               : source.Files->PRead(source.Fd, read_area, size, reader.NextRead);
    }
    if (read < 0) return FailureFromOs(static_cast<int>(-read), source.Site);
    got = static_cast<size_t>(read);
  }
  reader.Base = reader.Buffer->Text;
  reader.BaseOffset = reader.NextRead - kCarryBytes;
  reader.Begin = read_area - kept;
  return Success();
}

// The next bytes mapped, from the page of the first byte kept. Source.End
// is the file's size seen: nothing past it is looked at.
Status MapNext(PieceReader& reader, const char* keep, size_t& got) {
  const PieceSource& source = *reader.Source;
  const uint64_t kept_from = reader.End == nullptr ? reader.NextRead : OffsetOf(reader, keep);
  const uint64_t window = kept_from / kPageBytes * kPageBytes;
  got = reader.Ended->Stopped ? 0 : ReadSizeFor(reader);
  const size_t bytes = static_cast<size_t>(reader.NextRead + got - window);
  if (!MapPieceWindow(reader.Buffer->Window, source.Fd, window, bytes + kSlackBytes, source.End)) {
    return FailureFromOs(errno, source.Site);
  }
  reader.Base = reader.Buffer->Window;
  reader.BaseOffset = window;
  reader.Begin = reader.Base + (kept_from - window);
  return Success();
}

}  // namespace

void StartReader(PieceReader& reader, uint64_t from) {
  const uint64_t look_from = from < 2 ? 0 : from - 2;
  reader.NextRead = reader.Source->Sequential ? 0 : look_from / kPageBytes * kPageBytes;
  reader.Base = reader.Begin = reader.End = nullptr;
  reader.BaseOffset = 0;
}

Status Refill(PieceReader& reader, const char* keep) {
  if (StopPending()) reader.Ended->Stopped = true;
  size_t got = 0;
  const Status status = reader.Source->Mapped ? MapNext(reader, keep, got)
                                              : ReadNext(reader, keep, got);
  if (!status.Ok()) return status;
  const char* read_from = reader.Base + (reader.NextRead - reader.BaseOffset);
  reader.NextRead += got;
  reader.End = read_from + got;
  if (got == 0) {
    reader.SourceDone = true;
    // Where the file ends before its size seen (it shrank), its text ends
    // there, so that the count is of a whole prefix of its lines.
    if (!reader.Ended->Stopped && reader.NextRead < reader.Source->End &&
        !reader.Source->Sequential) {
      reader.Ended->MarkAt = std::min(reader.Ended->MarkAt, reader.NextRead);
    }
  }
  const void* mark = memchr(read_from, kEndOfFileMark, got);
  if (mark != nullptr) {
    reader.End = static_cast<const char*>(mark);
    reader.SourceDone = true;
    reader.Ended->MarkAt = std::min(reader.Ended->MarkAt, OffsetOf(reader, reader.End));
  }
  if (reader.Source->Mapped && reader.NextRead >= reader.Source->End) reader.SourceDone = true;
  // Zeros behind a read: no line end or mark is found past End (a mapped
  // window bounds its marks by End instead).
  if (!reader.Source->Mapped) memset(const_cast<char*>(reader.End), 0, kMarkReadAhead);
  // From the word that holds Begin's bit, so that every word is whole.
  const PieceBuffer& buffer = *reader.Buffer;
  const size_t first = IndexOf(reader, reader.Begin) / 64 * 64;
  const size_t size = IndexOf(reader, reader.End) - first;
  PieceMarks marks{buffer.LineEnds + first / 64, buffer.LineLasts + first / 64,
                   buffer.Keys + first / 64, reader.Source->Calls ? buffer.Calls + first / 64 : nullptr};
  MarkPieceBytes(CountingMatcherKind(), reader.Base + first, size, marks);
  reader.Progress->store(reader.Sums->Lines, std::memory_order_relaxed);
  return Success();
}

Status PassLineEndAtBufferEnd(PieceReader& reader, const char*& at) {
  if (at + 1 == reader.End && !reader.SourceDone) {
    if (Status status = Refill(reader, at); !status.Ok()) return status;
    at = reader.Begin;
  }
  ++at;
  if (at < reader.End && *at == kLineFeed) ++at;
  return Success();
}

// A line start is the log's first byte or the byte after a line end; the
// line end before `from` may be a CR two bytes before it with its LF.
Status FindFirstLine(PieceReader& reader, uint64_t from, const char*& at) {
  const uint64_t look = from - std::min<uint64_t>(from, 2);
  do {
    if (Status status = Refill(reader, reader.End); !status.Ok()) return status;
  } while (OffsetOf(reader, reader.End) <= look && !reader.SourceDone);
  if (OffsetOf(reader, reader.End) <= look) {
    at = reader.End;
    return Success();
  }
  at = reader.Begin + (look - OffsetOf(reader, reader.Begin));
  if (from == 0) return Success();
  const PieceBuffer& buffer = *reader.Buffer;
  for (;;) {
    const char* end = FirstMarked(reader.Base, buffer.LineEnds, at, reader.End);
    if (end == nullptr) {
      at = reader.End;
      if (reader.SourceDone) return Success();
      if (Status status = Refill(reader, reader.End); !status.Ok()) return status;
      at = reader.Begin;
      continue;
    }
    at = end;
    if (Status status = PassLineEnd(reader, at); !status.Ok()) return status;
    if (OffsetOf(reader, at) >= from) return Success();
  }
}

}  // namespace piece_reader

size_t PieceBufferBytes() {
  using namespace piece_reader;
  const size_t marks = 4 * kMarkWords * sizeof(uint64_t);
  const size_t candidates = 2 * kCandidateRoom * sizeof(uint16_t);
  return (kTextBytes + marks + candidates + kPageBytes - 1) / kPageBytes * kPageBytes;
}

bool UsePieceBuffer(char* memory, bool mapped, PieceBuffer& buffer) {
  using namespace piece_reader;
  buffer = PieceBuffer{};
  buffer.Memory = memory;
  buffer.Text = memory;
  buffer.LineEnds = reinterpret_cast<uint64_t*>(memory + kTextBytes);
  buffer.LineLasts = buffer.LineEnds + kMarkWords;
  buffer.Keys = buffer.LineLasts + kMarkWords;
  buffer.Calls = buffer.Keys + kMarkWords;
  buffer.Candidates = reinterpret_cast<uint16_t*>(buffer.Calls + kMarkWords);
  buffer.CandidateLines = buffer.Candidates + kCandidateRoom;
  // Defined bytes before the first read, where the marks of the first word
  // look; every other byte and mark is written before it is read. A mapped
  // log's thread leaves the text area untouched, so its pages are never had.
  if (!mapped) memset(memory, 0, kCarryBytes);
  if (mapped) {
    buffer.Window = ReservePieceWindow();
    if (buffer.Window == nullptr) return false;
  }
  return true;
}

void DropPieceWindow(PieceBuffer& buffer) {
  ReleasePieceWindow(buffer.Window);
  buffer.Window = nullptr;
}

// Only the days with calls are written: the pages of the others stay untouched.
void MergeThreadDays(ThreadDays& days) {
  if (days.Lock != nullptr) pthread_mutex_lock(days.Lock);
  for (int day = days.Low; day <= days.High; ++day) {
    if (days.ByDay[day] == 0) continue;
    if (days.Into != nullptr) days.Into->ByDay[day] += days.ByDay[day];
    days.ByDay[day] = 0;
  }
  if (days.Lock != nullptr) pthread_mutex_unlock(days.Lock);
  days.SinceMerge = 0;
  days.Low = kSeriesDays;
  days.High = -1;
}
