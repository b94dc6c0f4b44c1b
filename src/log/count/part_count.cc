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
#include "log/count/keyword_fingerprints.h"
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
// A call is found by its 'd', 5 into the words, the 'l' 2 before it and the
// 't' 3 after it.
constexpr size_t kCallPrintOffset = 5;
// The calls are counted a stretch of about this many bytes of lines at a time.
constexpr ptrdiff_t kCallStretchBytes = 8 * 1024;

// Line end bits (CR or LF) and call candidates, where `calls` is not null,
// for `size` bytes from `bytes` rounded up to whole words of 64; the next
// word's 64 bytes may be read too. A call candidate is a 'd' with an 'l'
// two bytes before it and a 't' three bytes on, as in "called at" (and not
// in "Connected at"); the count compares the words whole.
// Each way looks at each byte once, and finishes a word's candidates once
// the next word's 't's are known.
struct WordBits {
  uint64_t LineEnds = 0;
  uint64_t LineFeeds = 0;
  uint64_t Ds = 0;
  uint64_t Ts = 0;
  uint64_t Ls = 0;
};

template <WordBits (*BitsOf)(const char*)>
[[gnu::always_inline]] inline void MarkWords(const char* bytes, size_t size, uint64_t* line_ends,
                                             uint64_t* line_lasts, uint64_t* calls) {
  WordBits last = BitsOf(bytes);
  uint64_t earlier_ls = 0;  // the word before's 'l's: a call's words start before their word
  for (size_t block = 0; block < size; block += 64) {
    line_ends[block / 64] = last.LineEnds;
    const WordBits next = BitsOf(bytes + block + 64);
    // A CR is a line end's last byte unless an LF follows it.
    line_lasts[block / 64] =
        last.LineFeeds | (last.LineEnds & ~(last.LineFeeds >> 1 | next.LineFeeds << 63));
    if (calls == nullptr) {
      last = next;
      continue;
    }
    calls[block / 64] =
        last.Ds & (last.Ts >> 3 | next.Ts << 61) & (last.Ls << 2 | earlier_ls >> 62);
    earlier_ls = last.Ls;
    last = next;
  }
}

WordBits PortableBits(const char* bytes) {
  WordBits bits;
  for (size_t lane = 0; lane < 64; ++lane) {
    const uint64_t bit = uint64_t{1} << lane;
    if (IsLineEndByte(bytes[lane])) bits.LineEnds |= bit;
    if (bytes[lane] == kLineFeed) bits.LineFeeds |= bit;
    if (bytes[lane] == 'd') bits.Ds |= bit;
    if (bytes[lane] == 't') bits.Ts |= bit;
    if (bytes[lane] == 'l') bits.Ls |= bit;
  }
  return bits;
}

void PortableMarks(const char* bytes, size_t size, uint64_t* line_ends, uint64_t* line_lasts,
                   uint64_t* calls) {
  MarkWords<PortableBits>(bytes, size, line_ends, line_lasts, calls);
}

#if defined(CALLSUMS_X86_MARKS)

[[gnu::target("sse2")]] inline uint64_t Sse2Mask(__m128i x, char byte) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(byte))));
}

[[gnu::target("sse2")]] inline WordBits Sse2Bits(const char* bytes) {
  WordBits bits;
  for (size_t quarter = 0; quarter < 64; quarter += 16) {
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + quarter));
    const uint64_t line_feeds = Sse2Mask(x, kLineFeed);
    bits.LineEnds |= (Sse2Mask(x, kCarriageReturn) | line_feeds) << quarter;
    bits.LineFeeds |= line_feeds << quarter;
    bits.Ds |= Sse2Mask(x, 'd') << quarter;
    bits.Ts |= Sse2Mask(x, 't') << quarter;
    bits.Ls |= Sse2Mask(x, 'l') << quarter;
  }
  return bits;
}

[[gnu::target("sse2")]] void Sse2Marks(const char* bytes, size_t size, uint64_t* line_ends,
                                       uint64_t* line_lasts, uint64_t* calls) {
  MarkWords<Sse2Bits>(bytes, size, line_ends, line_lasts, calls);
}

[[gnu::target("avx2")]] inline uint64_t Avx2Mask(__m256i low, __m256i high, char byte) {
  const __m256i value = _mm256_set1_epi8(byte);
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value))) |
         static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value))))
             << 32;
}

[[gnu::target("avx2")]] inline WordBits Avx2Bits(const char* bytes) {
  const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  const uint64_t line_feeds = Avx2Mask(low, high, kLineFeed);
  return WordBits{Avx2Mask(low, high, kCarriageReturn) | line_feeds, line_feeds,
                  Avx2Mask(low, high, 'd'), Avx2Mask(low, high, 't'), Avx2Mask(low, high, 'l')};
}

[[gnu::target("avx2")]] void Avx2Marks(const char* bytes, size_t size, uint64_t* line_ends,
                                       uint64_t* line_lasts, uint64_t* calls) {
  MarkWords<Avx2Bits>(bytes, size, line_ends, line_lasts, calls);
}

#endif

void MarkLineEndsAndCalls(const char* bytes, size_t size, uint64_t* line_ends,
                          uint64_t* line_lasts, uint64_t* calls) {
#if defined(CALLSUMS_X86_MARKS)
  switch (CountingMatcherKind()) {
    case MatcherKind::Avx2: return Avx2Marks(bytes, size, line_ends, line_lasts, calls);
    case MatcherKind::Ssse3: return Sse2Marks(bytes, size, line_ends, line_lasts, calls);
    case MatcherKind::Portable: break;
  }
#endif
  PortableMarks(bytes, size, line_ends, line_lasts, calls);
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
  // The first line whose calls are still to be counted: the calls are
  // counted a stretch of whole lines at a time, apart from the lines.
  const char* CallLines = nullptr;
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
    if (source.Bytes != nullptr) {
      memcpy(reader.ReadArea, source.Bytes + reader.NextRead, size);
      got = static_cast<ssize_t>(size);
    } else {
      got = source.Sequential
                ? source.Files->Read(source.Fd, reader.ReadArea, size)
                : source.Files->PRead(source.Fd, reader.ReadArea, size, reader.NextRead);
    }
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
                       buffer.LineLasts + first / 64, source.Calls ? buffer.CallMarks + first / 64 : nullptr);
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
  const int slot = day & (kDayCacheSize - 1);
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

constexpr size_t kCallTimeOffset = 10;
constexpr size_t kCallDateOffset = 22;

// The days before 1 January of each year from 1980, and before the first of
// each month in a common and a leap year: a date's day with no division.
struct DayTables {
  int Year[100] = {};
  int Month[2][13] = {};
};

constexpr bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr DayTables MakeDayTables() {
  DayTables tables;
  for (int index = 1; index < 100; ++index) {
    tables.Year[index] = tables.Year[index - 1] + (IsLeap(kFirstSeriesYear + index - 1) ? 366 : 365);
  }
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int leap = 0; leap < 2; ++leap) {
    for (int month = 0; month < 12; ++month) {
      tables.Month[leap][month + 1] =
          tables.Month[leap][month] + kDays[month] + (leap == 1 && month == 1 ? 1 : 0);
    }
  }
  return tables;
}

constexpr DayTables kDayTables = MakeDayTables();

// Two digits at `at`, or a number above 99.
[[gnu::always_inline]] inline unsigned TwoDigitsAt(const char* at) {
  const unsigned tens = static_cast<unsigned char>(at[0]) - '0';
  const unsigned ones = static_cast<unsigned char>(at[1]) - '0';
  return tens > 9 || ones > 9 ? 100 : tens * 10 + ones;
}

// HourOfTimeText of the 8 bytes at `at`.
[[gnu::always_inline]] inline int HourAt(const char* at) {
  if (at[2] != ':' || at[5] != ':') return -1;
  const unsigned hour = TwoDigitsAt(at);
  if (hour > 23 || TwoDigitsAt(at + 3) > 59 || TwoDigitsAt(at + 6) > 59) return -1;
  return static_cast<int>(hour);
}

// DayOfDateText of the 8 bytes at `at`.
[[gnu::always_inline]] inline int DayAt(const char* at) {
  if (at[2] != '-' || at[5] != '-') return -1;
  const unsigned month = TwoDigitsAt(at);
  const unsigned day = TwoDigitsAt(at + 3);
  const unsigned two_digit_year = TwoDigitsAt(at + 6);
  if (month < 1 || month > 12 || day < 1 || two_digit_year > 99) return -1;
  const unsigned index = two_digit_year >= 80 ? two_digit_year - 80 : two_digit_year + 20;
  const int leap = IsLeap(kFirstSeriesYear + static_cast<int>(index)) ? 1 : 0;
  const int* months = kDayTables.Month[leap];
  if (static_cast<int>(day) > months[month] - months[month - 1]) return -1;
  return kDayTables.Year[index] + months[month - 1] + static_cast<int>(day) - 1;
}

// The start of the line that the byte at `at` is in, the line starting at
// `floor` or later.
[[gnu::always_inline]] inline const char* LineStartOf(const PieceBuffer& buffer,
                                                      const char* floor, const char* at) {
  const size_t low = static_cast<size_t>(floor - buffer.Region);
  size_t word = static_cast<size_t>(at - buffer.Region) / 64;
  uint64_t bits = buffer.LineEnds[word] & ((uint64_t{1} << (static_cast<size_t>(at - buffer.Region) % 64)) - 1);
  for (;;) {
    if (bits != 0) {
      const size_t end = word * 64 + 63 - static_cast<size_t>(std::countl_zero(bits));
      return end + 1 > low ? buffer.Region + end + 1 : floor;
    }
    if (word * 64 <= low) return floor;
    bits = buffer.LineEnds[--word];
  }
}

// Counts the calls of the whole lines from reader.CallLines up to `to` (a
// line start, or the end of a line's first kCallLineCapacity bytes), by
// CountCallLine's rule: in each line the first "called at" that its first
// kCallLineCapacity bytes hold, its time and date at fixed offsets from it.
// Apart from the line loop, so that the lines without a call, nearly all,
// cost the calls nothing there.
void CountCallsUpTo(PieceReader& reader, const char* to) {
  const char* floor = reader.CallLines;
  if (!reader.Source->Calls || floor == nullptr || floor >= to) return;
  reader.CallLines = to;
  const PieceBuffer& buffer = *reader.Buffer;
  uint64_t head;  // the words' first 8 bytes
  memcpy(&head, kCallWords.data(), sizeof head);
  const char* counted_line = nullptr;  // the line whose call was counted last
  // The candidates of words that start in [floor, to), a word of marks at a time.
  const size_t first = static_cast<size_t>(floor + kCallPrintOffset - buffer.Region);
  const size_t last = static_cast<size_t>(std::min(to + kCallPrintOffset, reader.End) - buffer.Region);
  for (size_t word = first / 64; word * 64 < last; ++word) {
    uint64_t bits = buffer.CallMarks[word];
    if (bits == 0) continue;  // as most words: the edges' masks only where there is a candidate
    if (word == first / 64) bits &= ~uint64_t{0} << (first % 64);
    if ((word + 1) * 64 > last) bits &= (uint64_t{1} << (last % 64)) - 1;
    for (; bits != 0; bits &= bits - 1) {
      const char* words = buffer.Region + word * 64 + static_cast<size_t>(std::countr_zero(bits)) -
                          kCallPrintOffset;
      uint64_t bytes;
      memcpy(&bytes, words, sizeof bytes);
      if (bytes != head || words[8] != kCallWords[8] || words + kCallWords.size() > reader.End) {
        continue;
      }
      const char* line = LineStartOf(buffer, floor, words);
      if (line == counted_line) continue;  // only a line's first call counts
      counted_line = line;
      // Past the line's first bytes: no call, and no later one counts either.
      if (words + kCallWords.size() > line + kCallLineCapacity) continue;
      // The time and date whole within the line and its first bytes.
      const char* fields_end = words + kCallDateOffset + 8;
      int hour = -1;
      int day = -1;
      if (fields_end <= line + kCallLineCapacity && fields_end <= reader.End &&
          FirstMarked(buffer.Region, buffer.LineEnds, words, fields_end) == nullptr) {
        hour = HourAt(words + kCallTimeOffset);
        day = DayAt(words + kCallDateOffset);
      }
      CountSums& sums = *reader.Sums;
      if (hour < 0 || day < 0) {
        ++sums.Undated;
      } else {
        ++sums.ByHour[hour];
        AddCallOfDay(sums, *reader.Days, day);
      }
    }
  }
}

// Counts the line whose first `size` bytes lie at `at`, but for its call.
[[gnu::always_inline]] inline void CountLineText(PieceReader& reader, const char* at,
                                                 size_t size) {
  const PieceBuffer& buffer = *reader.Buffer;
  CountSums& sums = *reader.Sums;
  const std::string_view text(at, std::min(size, kLineTextCapacity));
  // A line with no keyword candidate, as many are, is passed at once.
  if (text.size() >= 3 &&
      FirstMarked(buffer.Region, buffer.Marks, at, at + text.size() - 2) != nullptr) {
    const int rule =
        FirstMatchingRuleOfMarked(text, buffer.Marks, static_cast<size_t>(at - buffer.Region));
    if (rule >= 0) ++sums.RuleLines[rule];
  }
  ++sums.Lines;
}

// Moves `at`, a line end byte, past the line end: an LF alone, or a CR and
// one LF right after it.
[[gnu::noinline]] Status PassLineEndAtBufferEnd(PieceReader& reader, const char*& at);

[[gnu::always_inline]] inline Status PassLineEnd(PieceReader& reader, const char*& at) {
  if (*at == kLineFeed) {
    ++at;
    return Success();
  }
  if (at + 1 < reader.End) [[likely]] {
    at += at[1] == kLineFeed ? 2 : 1;
    return Success();
  }
  return PassLineEndAtBufferEnd(reader, at);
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

// The start of the last line that starts after `floor` and at or before
// `limit`, or `floor`: the byte after the last line end's last byte before
// `limit`.
[[gnu::always_inline]] inline size_t LastLineStartBy(const uint64_t* line_lasts, size_t floor,
                                                     size_t limit) {
  if (limit <= floor) return floor;
  size_t word = (limit - 1) / 64;
  uint64_t bits = line_lasts[word] & (~uint64_t{0} >> (63 - (limit - 1) % 64));
  for (;;) {
    if (bits != 0) {
      const size_t last = word * 64 + 63 - static_cast<size_t>(std::countl_zero(bits));
      return last >= floor ? last + 1 : floor;
    }
    if (word * 64 <= floor) return floor;
    bits = line_lasts[--word];
  }
}

// Counts the whole lines in [from, to), `from` and `to` line starts: their
// number from the line ends' last bytes, their keywords from the candidates
// alone, so that a line with no candidate costs nothing of its own. A
// candidate's line starts after the last line end before it; the first rule
// whose keyword lies whole in the line's first kLineTextCapacity bytes wins.
[[gnu::always_inline]] inline void CountLinesBetween(const PieceBuffer& buffer, CountSums& sums,
                                                     size_t from, size_t to) {
  using namespace keyword_fingerprints;
  const char* const region = buffer.Region;
  size_t line = from;  // the start of the line of the candidates looked at last
  int best = kKeywordRuleCount;
  size_t last_start = from;  // the start of the last line that starts before the word
  uint64_t lines = 0;
  for (size_t word = from / 64; word * 64 < to; ++word) {
    uint64_t span = ~uint64_t{0};
    if (word == from / 64) span &= ~uint64_t{0} << (from % 64);
    if ((word + 1) * 64 > to) span &= (uint64_t{1} << (to % 64)) - 1;
    const uint64_t lasts = buffer.LineLasts[word] & span;
    lines += static_cast<uint64_t>(std::popcount(lasts));
    for (uint64_t marks = buffer.Marks[word] & span; marks != 0; marks &= marks - 1) {
      const size_t bit = static_cast<size_t>(std::countr_zero(marks));
      const uint64_t before = lasts & ((uint64_t{1} << bit) - 1);
      const size_t start =
          before != 0 ? word * 64 + 64 - static_cast<size_t>(std::countl_zero(before))
                      : last_start;
      const size_t at = word * 64 + bit - start;
      // No keyword of the line's text starts this late.
      if (at + kFingerprintBytes > kLineTextCapacity) continue;
      if (start != line) {
        if (best != kKeywordRuleCount) ++sums.RuleLines[best];
        line = start;
        best = kKeywordRuleCount;
      }
      best = ConfirmByPrint(std::string_view(region + start, kLineTextCapacity), at, best);
    }
    if (lasts != 0) last_start = word * 64 + 64 - static_cast<size_t>(std::countl_zero(lasts));
  }
  if (best != kKeywordRuleCount) ++sums.RuleLines[best];
  sums.Lines += lines;
}

// Counts the lines from `at` (a line start) that start before `stop` and
// whose line end, and the byte after it, lie in the buffer, with no refill:
// the line loop's common case, a stretch of whole lines at a time, their
// calls counted after each. Returns the first line start not counted.
[[gnu::always_inline]] inline const char* CountWholeLinesIn(PieceReader& reader, const char* at,
                                                            const char* stop) {
  const PieceBuffer& buffer = *reader.Buffer;
  const char* const region = buffer.Region;
  // A line end at or past End - 1 needs the byte after it, perhaps not read yet.
  const size_t limit =
      std::min(static_cast<size_t>(stop - region), static_cast<size_t>(reader.End - region) - 1);
  size_t line = static_cast<size_t>(at - region);
  while (line < limit) {
    const size_t stretch = std::min(limit, line + static_cast<size_t>(kCallStretchBytes));
    size_t to = LastLineStartBy(buffer.LineLasts, line, stretch);
    if (to == line && stretch < limit) to = LastLineStartBy(buffer.LineLasts, line, limit);
    if (to == line) break;
    CountLinesBetween(buffer, *reader.Sums, line, to);
    line = to;
    CountCallsUpTo(reader, region + line);
  }
  return region + line;
}

const char* PortableWholeLines(PieceReader& reader, const char* at, const char* stop) {
  return CountWholeLinesIn(reader, at, stop);
}

#if defined(CALLSUMS_X86_MARKS)
// Where the processor has AVX2 it has the bit counts too, which the
// portable build makes calls of.
[[gnu::target("avx2,popcnt,bmi,lzcnt")]] const char* Avx2WholeLines(PieceReader& reader,
                                                                     const char* at,
                                                                     const char* stop) {
  return CountWholeLinesIn(reader, at, stop);
}
#endif

const char* CountWholeLines(PieceReader& reader, const char* at, const char* stop) {
#if defined(CALLSUMS_X86_MARKS)
  if (CountingMatcherKind() == MatcherKind::Avx2) return Avx2WholeLines(reader, at, stop);
#endif
  return PortableWholeLines(reader, at, stop);
}

Status CountLines(PieceReader& reader, const char* at) {
  const PieceBuffer& buffer = *reader.Buffer;
  bool skipping = false;  // in a line whose first bytes were counted
  reader.CallLines = at;
  for (;;) {
    // The end of the text first: a piece that reaches it, even with no line
    // of its own, tells the count that no later piece has any.
    if (at == reader.End && reader.SourceDone) break;
    if (!skipping && OffsetOf(reader, at) >= reader.To) {
      CountCallsUpTo(reader, at);
      return Success();
    }
    if (!skipping && reader.CallLines != nullptr) {
      const uint64_t left = reader.To - OffsetOf(reader, at);
      const char* stop =
          left < static_cast<uint64_t>(reader.End - at) ? at + left : reader.End;
      at = CountWholeLines(reader, at, stop);
      if (at == reader.End && reader.SourceDone) break;
      if (OffsetOf(reader, at) >= reader.To) {
        CountCallsUpTo(reader, at);
        return Success();
      }
    }
    const char* end = FirstMarked(buffer.Region, buffer.LineEnds, at, reader.End);
    if (end == nullptr) {
      if (reader.SourceDone) {
        if (!skipping) CountLineText(reader, at, static_cast<size_t>(reader.End - at));
        break;
      }
      const char* keep = reader.End;
      if (!skipping) CountCallsUpTo(reader, at);
      if (!skipping && static_cast<size_t>(reader.End - at) >= kCallLineCapacity) {
        CountLineText(reader, at, kCallLineCapacity);
        CountCallsUpTo(reader, at + kCallLineCapacity);
        skipping = true;
      } else if (!skipping) {
        keep = at;
      }
      if (Status status = Refill(reader, keep); !status.Ok()) return status;
      at = reader.Begin;
      reader.CallLines = skipping ? nullptr : at;
      continue;
    }
    if (!skipping) CountLineText(reader, at, static_cast<size_t>(end - at));
    at = end;
    if (*at == kCarriageReturn && at + 1 == reader.End && !reader.SourceDone) {
      // The refill for the byte after the CR moves the buffer's bytes.
      if (!skipping) CountCallsUpTo(reader, at);
      reader.CallLines = nullptr;
    }
    if (Status status = PassLineEnd(reader, at); !status.Ok()) return status;
    if (skipping || reader.CallLines == nullptr) reader.CallLines = at;
    skipping = false;
    // While the stretch's bytes and marks are still in the nearest cache.
    if (at - reader.CallLines >= kCallStretchBytes) CountCallsUpTo(reader, at);
  }
  if (!skipping) CountCallsUpTo(reader, reader.End);
  reader.Ended->Mark =
      reader.Ended->MarkAt != UINT64_MAX || reader.NextRead >= reader.Source->End;
  return Success();
}

}  // namespace

size_t PieceBufferBytes() {
  // aligned_alloc takes whole pages.
  return (kTextBytes + 4 * kMarkWords * sizeof(uint64_t) + kPageBytes - 1) / kPageBytes *
         kPageBytes;
}

void UsePieceBuffer(char* memory, PieceBuffer& buffer) {
  // Defined bytes everywhere, where the marks' loads may reach.
  memset(memory, 0, PieceBufferBytes());
  buffer.Region = memory;
  buffer.LineEnds = reinterpret_cast<uint64_t*>(memory + kTextBytes);
  buffer.Marks = buffer.LineEnds + kMarkWords;
  buffer.CallMarks = buffer.Marks + kMarkWords;
  buffer.LineLasts = buffer.CallMarks + kMarkWords;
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
