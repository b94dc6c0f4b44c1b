// The call loop of a piece (see piece_calls.h).

#include "log/count/piece_calls.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace piece_calls {

namespace {

using piece_reader::FirstMarked;
using piece_reader::PieceReader;

constexpr std::string_view kCallWords = "called at";
// A call is found by its 'd', 5 into the words.
constexpr size_t kCallPrintOffset = 5;
constexpr size_t kCallTimeOffset = 10;
constexpr size_t kCallDateOffset = 22;
// A thread's days are merged before a day's 32 bits could wrap.
constexpr uint64_t kMergeAfterCalls = uint64_t{1} << 31;

// The start of the line that the byte at `at` is in, the line starting at
// `floor` or later.
const char* LineStartOf(const PieceReader& reader, const char* floor, const char* at) {
  const uint64_t* line_ends = reader.Buffer->LineEnds;
  const size_t low = piece_reader::IndexOf(reader, floor);
  const size_t index = piece_reader::IndexOf(reader, at);
  size_t word = index / 64;
  uint64_t bits = line_ends[word] & ((uint64_t{1} << (index % 64)) - 1);
  for (;;) {
    if (bits != 0) {
      const size_t end = word * 64 + 63 - static_cast<size_t>(std::countl_zero(bits));
      return end + 1 > low ? reader.Base + end + 1 : floor;
    }
    if (word * 64 <= low) return floor;
    bits = line_ends[--word];
  }
}

void CountCall(CountSums& sums, const char* words, bool fields_whole) {
  const int hour = fields_whole ? HourAt(words + kCallTimeOffset) : -1;
  const int day = fields_whole ? DayAt(words + kCallDateOffset) : -1;
  if (hour < 0 || day < 0) {
    ++sums.Undated;
    return;
  }
  ++sums.ByHour[hour];
  ++sums.Days.ByDay[day];
  sums.Days.Low = std::min(sums.Days.Low, day);
  sums.Days.High = std::max(sums.Days.High, day);
  if (++sums.Days.SinceMerge >= kMergeAfterCalls) [[unlikely]] MergeThreadDays(sums.Days);
}

}  // namespace

void CountCallsUpTo(PieceReader& reader, const char* to) {
  const char* floor = reader.CallLines;
  if (!reader.Source->Calls || floor == nullptr || floor >= to) return;
  reader.CallLines = to;
  const uint64_t* calls = reader.Buffer->Calls;
  uint64_t head;  // the words' first 8 bytes
  memcpy(&head, kCallWords.data(), sizeof head);
  const char* counted_line = nullptr;  // the line whose call was counted last
  // The candidates of words that start in [floor, to), a word of marks at a time.
  const size_t first = piece_reader::IndexOf(reader, floor) + kCallPrintOffset;
  const size_t last = piece_reader::IndexOf(reader, std::min(to + kCallPrintOffset, reader.End));
  for (size_t word = first / 64; word * 64 < last; ++word) {
    uint64_t bits = calls[word];
    if (bits == 0) continue;  // as most words: the edges' masks only where there is a candidate
    if (word == first / 64) bits &= ~uint64_t{0} << (first % 64);
    if ((word + 1) * 64 > last) bits &= (uint64_t{1} << (last % 64)) - 1;
    for (; bits != 0; bits &= bits - 1) {
      const char* words =
          reader.Base + word * 64 + static_cast<size_t>(std::countr_zero(bits)) - kCallPrintOffset;
      uint64_t bytes;
      memcpy(&bytes, words, sizeof bytes);
      if (bytes != head || words[8] != kCallWords[8] || words + kCallWords.size() > reader.End) {
        continue;
      }
      const char* line = LineStartOf(reader, floor, words);
      if (line == counted_line) continue;  // only a line's first call counts
      counted_line = line;
      // Past the line's first bytes: no call, and no later one counts either.
      if (words + kCallWords.size() > line + kCallLineCapacity) continue;
      // The time and date whole within the line and its first bytes.
      const char* fields_end = words + kCallDateOffset + 8;
      const bool whole =
          fields_end <= line + kCallLineCapacity && fields_end <= reader.End &&
          FirstMarked(reader.Base, reader.Buffer->LineEnds, words, fields_end) == nullptr;
      CountCall(*reader.Sums, words, whole);
    }
  }
}

}  // namespace piece_calls
