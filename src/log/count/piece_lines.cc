// The line loop of a piece: the lines counted from the marks of their
// bytes, a stretch of whole lines (about 4 KiB) at a time, with no step of
// its own for each line: their number is the count of the line ends' last
// bytes, and their keywords come from the candidates alone, in two passes
// with no branch that depends on the text. The first writes out each
// candidate's place and its line's start (the last line end before it, by
// a leading-zero count of the line-end mask); the second confirms each
// (keyword_fingerprints.h: a hash to a pair of keywords, masked compares,
// the 80-character rule) and keeps each line's first rule as a running
// minimum, adding the rule of a line when the next line's candidates begin.
// Only the lines at a buffer's edge (one whose end is not read yet, a CR
// that is the last byte read, the first bytes of a line longer than a
// buffer) take a line at a time. The calls are counted after each stretch
// (piece_calls.h).

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "log/count/classifier.h"
#include "log/count/keyword_matcher.h"
#include "log/count/keyword_fingerprints.h"
#include "log/count/piece_calls.h"
#include "log/count/piece_count.h"
#include "log/count/piece_reader.h"

namespace {

using keyword_fingerprints::ConfirmCandidate;
using keyword_fingerprints::kFingerprintBytes;
using keyword_fingerprints::kNoRule;
using piece_calls::CountCallsUpTo;
using piece_reader::FirstMarked;
using piece_reader::IndexOf;
using piece_reader::kCarriageReturn;
using piece_reader::kLineFeed;
using piece_reader::kStretchBytes;
using piece_reader::PieceReader;

constexpr int kNoLineEnded = kNoRule + 1;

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

// Writes the candidates of [from, to) (line starts) as places from `from`,
// each with its line's start; returns how many. The line of a candidate
// starts after the last line end before it in its word, or where the line
// of the word's first byte starts.
[[gnu::always_inline]] inline size_t WriteCandidates(const PieceBuffer& buffer, size_t from,
                                                     size_t to, uint64_t& lines) {
  uint16_t* places = buffer.Candidates;
  uint16_t* starts = buffer.CandidateLines;
  size_t count = 0;
  size_t word_start = from;  // the start of the line that the word's first byte is in
  for (size_t word = from / 64; word * 64 < to; ++word) {
    uint64_t span = ~uint64_t{0};
    if (word == from / 64) span &= ~uint64_t{0} << (from % 64);
    if ((word + 1) * 64 > to) span &= (uint64_t{1} << (to % 64)) - 1;
    const uint64_t lasts = buffer.LineLasts[word] & span;
    lines += static_cast<uint64_t>(std::popcount(lasts));
    uint64_t keys = buffer.Keys[word] & span;
    const size_t base = word * 64 - from;
    // Four at a time whether there are four or not, the first four even in
    // a word with none (most words have one to four): the writes past the
    // count are overwritten or never read.
    do {
#pragma GCC unroll 4
      for (int lane = 0; lane < 4; ++lane) {
        const unsigned bit = static_cast<unsigned>(std::countr_zero(keys | (uint64_t{1} << 63)));
        const uint64_t before = lasts & ((uint64_t{1} << bit) - 1);
        const size_t start = before != 0 ? base + 64 - static_cast<size_t>(std::countl_zero(before))
                                         : word_start - from;
        places[count + static_cast<size_t>(lane)] = static_cast<uint16_t>(base + bit);
        starts[count + static_cast<size_t>(lane)] = static_cast<uint16_t>(start);
        keys &= keys - 1;
      }
      count += 4;
    } while (keys != 0);
    const size_t written = static_cast<size_t>(std::popcount(buffer.Keys[word] & span));
    count -= (written + 3) / 4 * 4 + (written == 0 ? 4 : 0) - written;
    if (lasts != 0) word_start = word * 64 + 64 - static_cast<size_t>(std::countl_zero(lasts));
  }
  return count;
}

// Counts the whole lines in [from, to), `from` and `to` line starts.
[[gnu::always_inline]] inline void CountLinesBetween(const PieceReader& reader, size_t from,
                                                     size_t to) {
  const PieceBuffer& buffer = *reader.Buffer;
  CountSums& sums = *reader.Sums;
  const char* const base = reader.Base + from;
  const size_t text_end = IndexOf(reader, reader.End) - from;
  uint64_t lines = 0;
  const size_t count = WriteCandidates(buffer, from, to, lines);
  size_t line = 0;
  int best = kNoRule;
  for (size_t index = 0; index < count; ++index) {
    const size_t at = buffer.Candidates[index];
    const size_t start = buffer.CandidateLines[index];
    const bool next_line = start != line;
    // The line before is counted where this candidate starts another.
    // Selected by masks, as the compiler would otherwise branch.
    const int ended = -static_cast<int>(next_line);
    ++sums.RuleLines[kNoLineEnded + ((best - kNoLineEnded) & ended)];
    best = (kNoRule & ended) | (best & ~ended);
    line = start;
    const size_t end = std::min(start + kLineTextCapacity, text_end);
    best = ConfirmCandidate(base, start, at, end, best);
  }
  ++sums.RuleLines[best];
  sums.Lines += lines;
}

// Counts the lines from `at` (a line start) that start before `stop` and
// whose line end, and the byte after it, lie in the buffer, with no refill:
// the line loop's common case, a stretch of whole lines at a time, their
// calls counted after each. Returns the first line start not counted.
[[gnu::always_inline]] inline const char* CountWholeLinesIn(PieceReader& reader, const char* at,
                                                            const char* stop) {
  const uint64_t* lasts = reader.Buffer->LineLasts;
  // A line end at or past End - 1 needs the byte after it, perhaps not read yet.
  const size_t limit = std::min(IndexOf(reader, stop), IndexOf(reader, reader.End) - 1);
  size_t line = IndexOf(reader, at);
  while (line < limit) {
    const size_t stretch = std::min(limit, line + kStretchBytes);
    const size_t to = LastLineStartBy(lasts, line, stretch);
    if (to == line) break;  // a line longer than a stretch: a line at a time
    CountLinesBetween(reader, line, to);
    line = to;
    CountCallsUpTo(reader, reader.Base + line);
  }
  return reader.Base + line;
}

const char* PortableWholeLines(PieceReader& reader, const char* at, const char* stop) {
  return CountWholeLinesIn(reader, at, stop);
}

#if defined(__x86_64__) || defined(__i386__)
// Where the processor has AVX2 it has the bit counts too, which the
// portable build makes calls of.
[[gnu::target("avx2,popcnt,bmi,bmi2,lzcnt")]] const char* Avx2WholeLines(PieceReader& reader,
                                                                          const char* at,
                                                                          const char* stop) {
  return CountWholeLinesIn(reader, at, stop);
}
#endif

const char* CountWholeLines(PieceReader& reader, const char* at, const char* stop) {
#if defined(__x86_64__) || defined(__i386__)
  if (CountingMatcherKind() == MatcherKind::Avx2) return Avx2WholeLines(reader, at, stop);
#endif
  return PortableWholeLines(reader, at, stop);
}

// Counts the line whose first `size` bytes lie at `at`, but for its call.
void CountOneLine(PieceReader& reader, const char* at, size_t size) {
  CountSums& sums = *reader.Sums;
  const size_t text = std::min(size, kLineTextCapacity);
  const size_t from = IndexOf(reader, at);
  int best = kNoRule;
  if (text >= kFingerprintBytes) {
    const char* key = at;
    const char* last = at + text - kFingerprintBytes + 1;
    while ((key = FirstMarked(reader.Base, reader.Buffer->Keys, key, last)) != nullptr) {
      best = ConfirmCandidate(reader.Base, from, IndexOf(reader, key), from + text, best);
      ++key;
    }
  }
  ++sums.RuleLines[best];
  ++sums.Lines;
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
      const char* stop = left < static_cast<uint64_t>(reader.End - at) ? at + left : reader.End;
      at = CountWholeLines(reader, at, stop);
      if (at == reader.End && reader.SourceDone) break;
      if (OffsetOf(reader, at) >= reader.To) {
        CountCallsUpTo(reader, at);
        return Success();
      }
    }
    const char* end = FirstMarked(reader.Base, buffer.LineEnds, at, reader.End);
    if (end == nullptr) {
      if (reader.SourceDone) {
        if (!skipping) CountOneLine(reader, at, static_cast<size_t>(reader.End - at));
        break;
      }
      const char* keep = reader.End;
      if (!skipping) CountCallsUpTo(reader, at);
      if (!skipping && static_cast<size_t>(reader.End - at) >= kCallLineCapacity) {
        CountOneLine(reader, at, kCallLineCapacity);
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
    if (!skipping) CountOneLine(reader, at, static_cast<size_t>(end - at));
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
    if (static_cast<size_t>(at - reader.CallLines) >= kStretchBytes) CountCallsUpTo(reader, at);
  }
  if (!skipping) CountCallsUpTo(reader, reader.End);
  reader.Ended->Mark = reader.Ended->MarkAt != UINT64_MAX || reader.NextRead >= reader.Source->End;
  return Success();
}

}  // namespace

Status CountPiece(const PieceSource& source, const PieceBuffer& buffer, uint64_t from,
                  uint64_t to, CountSums& sums, std::atomic<uint64_t>& progress, PieceEnd& end) {
  end = PieceEnd{};
  PieceReader reader{&source, &buffer, to, &sums, &progress, &end};
  piece_reader::StartReader(reader, from);
  const char* at = nullptr;
  Status status = FindFirstLine(reader, from, at);
  if (status.Ok()) status = CountLines(reader, at);
  progress.store(sums.Lines, std::memory_order_relaxed);
  return status;
}
