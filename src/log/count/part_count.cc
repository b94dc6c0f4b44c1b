#include "log/count/part_count.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CALLSUMS_X86_MARKS 1
#endif

#include "log/count/classifier.h"
#include "log/count/keyword_matcher.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "platform/text_reader.h"

namespace {

constexpr size_t kPageBytes = 4096;
constexpr size_t kReadBytes = 128 * 1024;
// Room before the read area for the start of a line carried over a refill
// (at most its first kCallLineCapacity bytes), and after it for the marks'
// read-ahead.
constexpr size_t kCarryBytes = kPageBytes;
constexpr size_t kSlackBytes = kPageBytes;
constexpr size_t kTextBytes = kCarryBytes + kReadBytes + kSlackBytes;
constexpr size_t kMarkWords = kTextBytes / 64 + 1;
static_assert(kCallLineCapacity < kCarryBytes && kMatcherReadAhead <= kSlackBytes);
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::string_view kCallWords = "called at";
// A call is found by its bytes "d at", 5 into the words.
constexpr size_t kCallPrintOffset = 5;

// Line end bits (CR or LF) and call candidates ("d at") for 64 bytes from
// `bytes`, whose next 3 bytes may be read too.
void PortableMarks(const char* bytes, size_t size, uint64_t* line_ends, uint64_t* calls) {
  for (size_t block = 0; block < size; block += 64) {
    uint64_t ends = 0;
    uint64_t found = 0;
    for (size_t lane = 0; lane < 64; ++lane) {
      const char* at = bytes + block + lane;
      if (IsLineEndByte(*at)) ends |= uint64_t{1} << lane;
      if (at[0] == 'd' && at[1] == ' ' && at[2] == 'a' && at[3] == 't') found |= uint64_t{1} << lane;
    }
    line_ends[block / 64] = ends;
    calls[block / 64] = found;
  }
}

#if defined(CALLSUMS_X86_MARKS)

[[gnu::target("sse2")]] uint32_t Sse2Equal(const char* at, char byte) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(byte))));
}

[[gnu::target("sse2")]] void Sse2Marks(const char* bytes, size_t size, uint64_t* line_ends,
                                       uint64_t* calls) {
  for (size_t block = 0; block < size; block += 64) {
    uint64_t ends = 0;
    uint64_t found = 0;
    for (size_t quarter = 0; quarter < 64; quarter += 16) {
      const char* at = bytes + block + quarter;
      ends |= static_cast<uint64_t>(Sse2Equal(at, kCarriageReturn) | Sse2Equal(at, kLineFeed))
              << quarter;
      found |= static_cast<uint64_t>(Sse2Equal(at, 'd') & Sse2Equal(at + 1, ' ') &
                                     Sse2Equal(at + 2, 'a') & Sse2Equal(at + 3, 't'))
               << quarter;
    }
    line_ends[block / 64] = ends;
    calls[block / 64] = found;
  }
}

[[gnu::target("avx2")]] uint64_t Avx2Equal(const char* at, char byte) {
  const __m256i value = _mm256_set1_epi8(byte);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value))) |
         static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value))))
             << 32;
}

[[gnu::target("avx2")]] void Avx2Marks(const char* bytes, size_t size, uint64_t* line_ends,
                                       uint64_t* calls) {
  for (size_t block = 0; block < size; block += 64) {
    const char* at = bytes + block;
    line_ends[block / 64] = Avx2Equal(at, kCarriageReturn) | Avx2Equal(at, kLineFeed);
    // Most blocks have no "d " at all, and the other two loads are spared.
    uint64_t found = Avx2Equal(at, 'd') & Avx2Equal(at + 1, ' ');
    if (found != 0) found &= Avx2Equal(at + 2, 'a') & Avx2Equal(at + 3, 't');
    calls[block / 64] = found;
  }
}

#endif

void MarkLineEndsAndCalls(const char* bytes, size_t size, uint64_t* line_ends, uint64_t* calls) {
#if defined(CALLSUMS_X86_MARKS)
  switch (CountingMatcherKind()) {
    case MatcherKind::Avx2: return Avx2Marks(bytes, size, line_ends, calls);
    case MatcherKind::Ssse3: return Sse2Marks(bytes, size, line_ends, calls);
    case MatcherKind::Portable: break;
  }
#endif
  PortableMarks(bytes, size, line_ends, calls);
}

// The bytes of a piece as the buffer holds them: [Begin, End) unread text,
// Base the file offset of the read area's first byte.
struct PieceReader {
  const PieceSource* Source;
  const PieceBuffer* Buffer;
  uint64_t To;
  CountSums* Sums;
  CallSeries* Days;
  std::atomic<uint64_t>* Progress;
  PieceEnd* Ended;
  char* ReadArea = nullptr;
  const char* Begin = nullptr;
  const char* End = nullptr;
  uint64_t Base = 0;
  uint64_t NextRead = 0;
  bool SourceDone = false;  // the file's end or the text's end is in the buffer
};

uint64_t OffsetOf(const PieceReader& reader, const char* at) {
  return at >= reader.ReadArea ? reader.Base + static_cast<uint64_t>(at - reader.ReadArea)
                               : reader.Base - static_cast<uint64_t>(reader.ReadArea - at);
}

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

// Keeps the bytes from `keep` on (fewer than kCarryBytes) in front of the
// read area and reads the next bytes behind them. A byte 26 ends the text;
// a stop request ends it too, leaving the piece marked stopped.
Status Refill(PieceReader& reader, const char* keep) {
  const size_t kept = static_cast<size_t>(reader.End - keep);
  memmove(reader.ReadArea - kept, keep, kept);
  const PieceSource& source = *reader.Source;
  ssize_t got = 0;
  if (StopPending()) {
    reader.Ended->Stopped = true;
  } else if (const size_t size = ReadSizeFor(reader); size > 0) {
    got = source.Sequential ? source.Files->Read(source.Fd, reader.ReadArea, size)
                            : source.Files->PRead(source.Fd, reader.ReadArea, size, reader.NextRead);
    if (got < 0) return FailureFromOs(static_cast<int>(-got), source.Site);
  }
  reader.Base = reader.NextRead;
  reader.NextRead += static_cast<uint64_t>(got);
  reader.Begin = reader.ReadArea - kept;
  reader.End = reader.ReadArea + got;
  if (got == 0) reader.SourceDone = true;
  const void* mark = memchr(reader.ReadArea, kEndOfFileMark, static_cast<size_t>(got));
  if (mark != nullptr) {
    reader.End = static_cast<const char*>(mark);
    reader.SourceDone = true;
    reader.Ended->MarkAt = std::min(reader.Ended->MarkAt, OffsetOf(reader, reader.End));
  }
  // Zeros behind the text: no line end or mark is found past End.
  memset(const_cast<char*>(reader.End), 0, kMatcherReadAhead);
  // From the word that holds Begin's bit, so that every word is whole.
  const PieceBuffer& buffer = *reader.Buffer;
  const size_t first = static_cast<size_t>(reader.Begin - buffer.Region) / 64 * 64;
  const size_t size = static_cast<size_t>(reader.End - buffer.Region) - first;
  MarkCandidates(buffer.Region + first, size, buffer.Marks + first / 64);
  MarkLineEndsAndCalls(buffer.Region + first, size, buffer.LineEnds + first / 64,
                       buffer.CallMarks + first / 64);
  reader.Progress->store(reader.Sums->Lines, std::memory_order_relaxed);
  return Success();
}

// The first set bit of `bits` for a byte in [from, to), or nullptr.
[[gnu::always_inline]] inline const char* FirstMarked(const char* region, const uint64_t* bits,
                                                      const char* from, const char* to) {
  size_t at = static_cast<size_t>(from - region);
  const size_t end = static_cast<size_t>(to - region);
  while (at < end) {
    const uint64_t word = bits[at / 64] >> (at % 64);
    if (word != 0) {
      at += static_cast<size_t>(std::countr_zero(word));
      return at < end ? region + at : nullptr;
    }
    at = (at / 64 + 1) * 64;
  }
  return nullptr;
}

void AddCallOfDay(CountSums& sums, CallSeries& days, int day) {
  const int slot = day % kDayCacheSize;
  if (sums.CachedDay[slot] != day) {
    if (sums.CachedDay[slot] >= 0) {
      std::atomic_ref<uint64_t>(days.ByDay[sums.CachedDay[slot]])
          .fetch_add(sums.CachedCalls[slot], std::memory_order_relaxed);
    }
    sums.CachedDay[slot] = day;
    sums.CachedCalls[slot] = 0;
  }
  ++sums.CachedCalls[slot];
}

// The call that the line's first bytes `text` hold, if any, by CountCallLine's
// rule: the first "called at", its time and date at fixed offsets from it.
void CountCall(PieceReader& reader, const char* text, size_t size) {
  const PieceBuffer& buffer = *reader.Buffer;
  const char* end = text + size;
  const char* from = text + kCallPrintOffset;
  while (from + kCallWords.size() - kCallPrintOffset <= end) {
    const char* print = FirstMarked(buffer.Region, buffer.CallMarks, from, end);
    if (print == nullptr) return;
    const char* words = print - kCallPrintOffset;
    if (print + kCallWords.size() - kCallPrintOffset > end) return;
    if (memcmp(words, kCallWords.data(), kCallWords.size()) == 0) {
      const std::string_view line(text, size);
      const size_t at = static_cast<size_t>(words - text);
      const int hour = HourOfTimeText(line.substr(std::min(size, at + 10), 8));
      const int day = DayOfDateText(line.substr(std::min(size, at + 22), 8));
      CountSums& sums = *reader.Sums;
      if (hour < 0 || day < 0) {
        ++sums.Undated;
      } else {
        ++sums.ByHour[hour];
        AddCallOfDay(sums, *reader.Days, day);
      }
      return;
    }
    from = print + 1;
  }
}

// Counts the line whose first `size` bytes (up to kCallLineCapacity) lie at `at`.
[[gnu::always_inline]] inline void CountLineText(PieceReader& reader, const char* at,
                                                 size_t size) {
  const PieceBuffer& buffer = *reader.Buffer;
  CountSums& sums = *reader.Sums;
  const std::string_view text(at, std::min(size, kLineTextCapacity));
  const int rule =
      FirstMatchingRuleOfMarked(text, buffer.Marks, static_cast<size_t>(at - buffer.Region));
  if (rule >= 0) ++sums.RuleLines[rule];
  ++sums.Lines;
  CountCall(reader, at, std::min(size, kCallLineCapacity));
}

// Moves `at`, a line end byte, past the line end: an LF alone, or a CR and
// one LF right after it.
Status PassLineEnd(PieceReader& reader, const char*& at) {
  if (*at == kLineFeed) {
    ++at;
    return Success();
  }
  if (at + 1 == reader.End && !reader.SourceDone) {
    if (Status status = Refill(reader, at); !status.Ok()) return status;
    at = reader.Begin;
  }
  ++at;
  if (at < reader.End && *at == kLineFeed) ++at;
  return Success();
}

// Moves `at` to the piece's first line start: the first at or after `from`.
// A line start is the log's first byte or the byte after a line end; the
// line end before `from` may be a CR two bytes before it with its LF.
Status FindFirstLine(PieceReader& reader, uint64_t from, const char*& at) {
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
  const PieceBuffer& buffer = *reader.Buffer;
  for (;;) {
    const char* end = FirstMarked(buffer.Region, buffer.LineEnds, at, reader.End);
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

Status CountLines(PieceReader& reader, const char* at) {
  const PieceBuffer& buffer = *reader.Buffer;
  bool skipping = false;  // in a line whose first bytes were counted
  for (;;) {
    // The end of the text first: a piece that reaches it, even with no line
    // of its own, tells the count that no later piece has any.
    if (at == reader.End && reader.SourceDone) break;
    if (!skipping && OffsetOf(reader, at) >= reader.To) return Success();
    const char* end = FirstMarked(buffer.Region, buffer.LineEnds, at, reader.End);
    if (end == nullptr) {
      if (reader.SourceDone) {
        if (!skipping) CountLineText(reader, at, static_cast<size_t>(reader.End - at));
        break;
      }
      const char* keep = reader.End;
      if (!skipping && static_cast<size_t>(reader.End - at) >= kCallLineCapacity) {
        CountLineText(reader, at, kCallLineCapacity);
        skipping = true;
      } else if (!skipping) {
        keep = at;
      }
      if (Status status = Refill(reader, keep); !status.Ok()) return status;
      at = reader.Begin;
      continue;
    }
    if (!skipping) CountLineText(reader, at, static_cast<size_t>(end - at));
    skipping = false;
    at = end;
    if (Status status = PassLineEnd(reader, at); !status.Ok()) return status;
  }
  reader.Ended->Mark =
      reader.Ended->MarkAt != UINT64_MAX || reader.NextRead >= reader.Source->End;
  return Success();
}

}  // namespace

size_t PieceBufferBytes() {
  // aligned_alloc takes whole pages.
  return (kTextBytes + 3 * kMarkWords * sizeof(uint64_t) + kPageBytes - 1) / kPageBytes *
         kPageBytes;
}

void UsePieceBuffer(char* memory, PieceBuffer& buffer) {
  // Defined bytes everywhere, where the marks' loads may reach.
  memset(memory, 0, PieceBufferBytes());
  buffer.Region = memory;
  buffer.LineEnds = reinterpret_cast<uint64_t*>(memory + kTextBytes);
  buffer.Marks = buffer.LineEnds + kMarkWords;
  buffer.CallMarks = buffer.Marks + kMarkWords;
}

Status CountPiece(const PieceSource& source, const PieceBuffer& buffer, uint64_t from,
                  uint64_t to, CountSums& sums, CallSeries& days,
                  std::atomic<uint64_t>& progress, PieceEnd& end) {
  end = PieceEnd{};
  PieceReader reader{&source, &buffer, to, &sums, &days, &progress, &end};
  reader.ReadArea = buffer.Region + kCarryBytes;
  reader.Begin = reader.End = reader.ReadArea;
  // From two bytes before the start, on a page boundary.
  const uint64_t look_from = from < 2 ? 0 : from - 2;
  reader.NextRead = source.Sequential ? 0 : look_from / kPageBytes * kPageBytes;
  reader.Base = reader.NextRead;
  const char* at = reader.Begin;
  if (Status status = FindFirstLine(reader, from, at); !status.Ok()) return status;
  const Status status = CountLines(reader, at);
  progress.store(sums.Lines, std::memory_order_relaxed);
  return status;
}

void FlushCachedDays(CountSums& sums, CallSeries& days) {
  for (int slot = 0; slot < kDayCacheSize; ++slot) {
    if (sums.CachedDay[slot] >= 0) {
      std::atomic_ref<uint64_t>(days.ByDay[sums.CachedDay[slot]])
          .fetch_add(sums.CachedCalls[slot], std::memory_order_relaxed);
    }
    sums.CachedDay[slot] = -1;
    sums.CachedCalls[slot] = 0;
  }
}
