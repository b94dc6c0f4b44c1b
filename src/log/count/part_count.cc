#include "log/count/part_count.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "log/count/classifier.h"
#include "log/count/keyword_matcher.h"
#include "platform/error_numbers.h"
#include "platform/text_reader.h"

namespace {

constexpr size_t kPageBytes = 4096;
constexpr size_t kReadBytes = 128 * 1024;
// Room before the read area for the start of a line carried over a refill
// (at most its first 80 bytes), and after it for the matcher's read-ahead.
constexpr size_t kCarryBytes = kPageBytes;
constexpr size_t kSlackBytes = kPageBytes;
static_assert(kLineTextCapacity < kCarryBytes && kMatcherReadAhead <= kSlackBytes);
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// The bytes of a part as its buffer holds them: [Begin, End) unread text,
// Base the file offset of the read area's first byte.
struct PartReader {
  PartCount* Part;
  FileSystem* Files;
  int Fd;
  uint32_t Site;
  char* ReadArea;
  const char* Begin;
  const char* End;
  uint64_t Base = 0;
  uint64_t NextRead = 0;
  bool SourceDone = false;  // the file's end or a byte 26 is in the buffer
  bool MarkFound = false;
};

uint64_t OffsetOf(const PartReader& reader, const char* at) {
  return at >= reader.ReadArea ? reader.Base + static_cast<uint64_t>(at - reader.ReadArea)
                               : reader.Base - static_cast<uint64_t>(reader.ReadArea - at);
}

// Sets bit n % 64 of word n / 64 of `marks` where byte n of `bytes` is a CR,
// for `size` bytes rounded up to whole words; the bytes past `size` must be
// readable.
void MarkLineEnds(const char* bytes, size_t size, uint64_t* marks) {
  for (size_t block = 0; block < size; block += 64) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(kCarriageReturn);
    uint64_t word = 0;
    for (size_t quarter = 0; quarter < 64; quarter += 16) {
      const __m128i chunk =
          _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + block + quarter));
      word |= static_cast<uint64_t>(static_cast<uint32_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr))))
              << quarter;
    }
#else
    uint64_t word = 0;
    for (size_t lane = 0; lane < 64; ++lane) {
      if (bytes[block + lane] == kCarriageReturn) word |= uint64_t{1} << lane;
    }
#endif
    marks[block / 64] = word;
  }
}

// Keeps the bytes from `keep` on (at most kCarryBytes) in front of the read
// area and reads the next bytes behind them. A byte 26 ends the text.
Status Refill(PartReader& reader, const char* keep) {
  const size_t kept = static_cast<size_t>(reader.End - keep);
  memmove(reader.ReadArea - kept, keep, kept);
  const ssize_t got = reader.Files->PRead(reader.Fd, reader.ReadArea, kReadBytes, reader.NextRead);
  if (got < 0) return FailureFromOs(static_cast<int>(-got), reader.Site);
  reader.Base = reader.NextRead;
  reader.NextRead += static_cast<uint64_t>(got);
  reader.Begin = reader.ReadArea - kept;
  reader.End = reader.ReadArea + got;
  if (got == 0) reader.SourceDone = true;
  const void* mark = memchr(reader.ReadArea, kEndOfFileMark, static_cast<size_t>(got));
  if (mark != nullptr) {
    reader.End = static_cast<const char*>(mark);
    reader.SourceDone = reader.MarkFound = true;
  }
  // From the word that holds Begin's bit, so that every word is whole.
  const size_t first = static_cast<size_t>(reader.Begin - reader.Part->Region) / 64 * 64;
  const size_t size = static_cast<size_t>(reader.End - reader.Part->Region) - first;
  MarkCandidates(reader.Part->Region + first, size, reader.Part->Marks + first / 64);
  MarkLineEnds(reader.Part->Region + first, size, reader.Part->LineEnds + first / 64);
  reader.Part->LinesDone.store(reader.Part->Lines, std::memory_order_relaxed);
  return Success();
}

// The first CR in [from, to), by the marks of the bytes from `from` on.
[[gnu::always_inline]] inline const char* FindCarriageReturn(const PartReader& reader,
                                                          const char* from, const char* to) {
  const char* region = reader.Part->Region;
  const uint64_t* line_ends = reader.Part->LineEnds;
  size_t at = static_cast<size_t>(from - region);
  const size_t end = static_cast<size_t>(to - region);
  while (at < end) {
    const uint64_t word = line_ends[at / 64] >> (at % 64);
    if (word != 0) {
      at += static_cast<size_t>(std::countr_zero(word));
      return at < end ? region + at : nullptr;
    }
    at = (at / 64 + 1) * 64;
  }
  return nullptr;
}

// Moves past the line end at `cr`: the CR and one LF right after it.
Status PassLineEnd(PartReader& reader, const char* cr, const char*& at) {
  at = cr + 1;
  if (at == reader.End && !reader.SourceDone) {
    if (Status status = Refill(reader, reader.End); !status.Ok()) return status;
    at = reader.Begin;
  }
  if (at < reader.End && *at == kLineFeed) ++at;
  return Success();
}

// Moves `at` to the part's first line start: the first at or after From.
// A line start is the log's first byte or the byte after a line end, and
// the line end before From may be a CR two bytes before it with its LF.
Status FindFirstLine(PartReader& reader, const char*& at) {
  const uint64_t from = reader.Part->From;
  const uint64_t look = from - std::min<uint64_t>(from, 2);
  while (OffsetOf(reader, reader.End) <= look && !reader.SourceDone) {
    if (Status status = Refill(reader, reader.End); !status.Ok()) return status;
  }
  if (OffsetOf(reader, reader.End) <= look) {
    at = reader.End;
    return Success();
  }
  at = reader.Begin + (look - OffsetOf(reader, reader.Begin));
  if (from == 0) return Success();
  const char* search = at;
  for (;;) {
    const char* cr = FindCarriageReturn(reader, search, reader.End);
    if (cr == nullptr) {
      if (reader.SourceDone) {
        at = reader.End;
        return Success();
      }
      if (Status status = Refill(reader, reader.End); !status.Ok()) return status;
      search = reader.Begin;
      continue;
    }
    if (Status status = PassLineEnd(reader, cr, at); !status.Ok()) return status;
    if (OffsetOf(reader, at) >= from) return Success();
    search = at;
  }
}

// Counts the line at `at` with its first 80 bytes, the rest passed over.
void CountLineText(PartReader& reader, const char* at, size_t length) {
  PartCount& part = *reader.Part;
  const std::string_view text(at, std::min(length, kLineTextCapacity));
  const int rule =
      FirstMatchingRuleOfMarked(text, part.Marks, static_cast<size_t>(at - part.Region));
  if (rule >= 0) ++part.RuleLines[rule];
  ++part.Lines;
}

// The next line from `at` where the buffer holds its line end and the byte
// after it, as it does for all but a line or two of each buffer fill: one
// look for the CR. False, with nothing done, for any other line.
bool CountBufferedLine(PartReader& reader, const char*& at) {
  const char* cr = FindCarriageReturn(reader, at, reader.End);
  if (cr == nullptr || cr + 1 == reader.End) return false;
  CountLineText(reader, at, static_cast<size_t>(cr - at));
  at = cr + (cr[1] == kLineFeed ? 2 : 1);
  return true;
}

// The next line from `at`: its first 80 bytes are classified, then the rest
// is passed over to its line end, across as many buffer fills as it takes.
Status CountLine(PartReader& reader, const char*& at) {
  const char* cr;
  std::string_view text;
  for (;;) {
    const size_t window = std::min(static_cast<size_t>(reader.End - at), kLineTextCapacity);
    cr = FindCarriageReturn(reader, at, at + window);
    if (cr != nullptr) {
      text = std::string_view(at, static_cast<size_t>(cr - at));
      break;
    }
    if (window == kLineTextCapacity || reader.SourceDone) {
      text = std::string_view(at, window);
      break;
    }
    if (Status status = Refill(reader, at); !status.Ok()) return status;
    at = reader.Begin;
  }
  CountLineText(reader, at, text.size());
  const char* search = at + text.size();
  while (cr == nullptr) {
    cr = FindCarriageReturn(reader, search, reader.End);
    if (cr != nullptr) break;
    if (reader.SourceDone) {
      at = reader.End;
      return Success();
    }
    if (Status status = Refill(reader, reader.End); !status.Ok()) return status;
    search = reader.Begin;
  }
  return PassLineEnd(reader, cr, at);
}

}  // namespace

size_t PartBufferBytes() {
  const size_t text_bytes = kCarryBytes + kReadBytes + kSlackBytes;
  const size_t mark_words = text_bytes / 64 + 1;
  // aligned_alloc takes whole pages.
  return (text_bytes + 2 * mark_words * sizeof(uint64_t) + kPageBytes - 1) / kPageBytes *
         kPageBytes;
}

void UsePartBuffer(char* buffer, PartCount& part) {
  const size_t text_bytes = kCarryBytes + kReadBytes + kSlackBytes;
  // Defined bytes past the text, where the matcher's loads may reach.
  memset(buffer, 0, PartBufferBytes());
  part.Region = buffer;
  part.Marks = reinterpret_cast<uint64_t*>(buffer + text_bytes);
  part.LineEnds = part.Marks + (text_bytes / 64 + 1);
}

Status CountPartLines(FileSystem& files, int fd, uint32_t read_site, PartCount& part) {
  PartReader reader{&part, &files, fd, read_site, part.Region + kCarryBytes, nullptr, nullptr};
  reader.Begin = reader.End = reader.ReadArea;
  // From two bytes before the cut, on a page boundary.
  const uint64_t look_from = part.From < 2 ? 0 : part.From - 2;
  reader.NextRead = look_from / kPageBytes * kPageBytes;
  const char* at = reader.Begin;
  if (Status status = FindFirstLine(reader, at); !status.Ok()) return status;
  for (;;) {
    if (OffsetOf(reader, at) >= part.To) break;
    if (at == reader.End) {
      if (reader.SourceDone) {
        part.EndMark = reader.MarkFound;
        break;
      }
      if (Status status = Refill(reader, reader.End); !status.Ok()) return status;
      at = reader.Begin;
      continue;
    }
    if (CountBufferedLine(reader, at)) continue;
    if (Status status = CountLine(reader, at); !status.Ok()) return status;
  }
  part.LinesDone.store(part.Lines, std::memory_order_relaxed);
  return Success();
}
