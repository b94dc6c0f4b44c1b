#pragma once

// The piece reader: a piece's bytes a buffer at a time, read with PRead (or
// Read) into the thread's buffer or mapped a window at a time, and marked
// in one pass as they come (piece_marks.h). The start of a line not yet
// whole is kept in front of the next bytes, so a line's first bytes always
// lie together. Internal to the count of a piece.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "log/count/piece_count.h"
#include "log/count/piece_window.h"
#include "platform/status.h"

namespace piece_reader {

constexpr size_t kPageBytes = 4096;
constexpr size_t kReadBytes = 64 * 1024;
// Room before the read area for the start of a line carried over a refill
// (at most its first kCallLineCapacity bytes), and after it for the marks'
// read-ahead.
constexpr size_t kCarryBytes = kPageBytes;
constexpr size_t kSlackBytes = kPageBytes;
constexpr size_t kTextBytes = kCarryBytes + kReadBytes + kSlackBytes;
// A window starts on the page of the first byte kept, so it spans up to a
// page more.
static_assert(kPieceWindowBytes >= kTextBytes + kPageBytes);
constexpr size_t kMarkWords = kPieceWindowBytes / 64 + 1;
// The lines are counted a stretch of about this many bytes at a time.
constexpr size_t kStretchBytes = 4096;
constexpr size_t kCandidateRoom = kStretchBytes + 2 * 64;

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// The bytes of a piece as the buffer holds them: [Begin, End) unread text;
// bit n of the marks stands for Base[n], OffsetOf(Base) is BaseOffset.
struct PieceReader {
  const PieceSource* Source;
  const PieceBuffer* Buffer;
  uint64_t To;
  CountSums* Sums;
  std::atomic<uint64_t>* Progress;
  PieceEnd* Ended;
  const char* Base = nullptr;
  uint64_t BaseOffset = 0;  // modulo 2^64: the read area's offset less the carry room
  const char* Begin = nullptr;
  const char* End = nullptr;
  uint64_t NextRead = 0;
  bool SourceDone = false;  // the file's end or the text's end is in the buffer
  // The first line whose calls are still to be counted: the calls are
  // counted a stretch of whole lines at a time, apart from the lines.
  const char* CallLines = nullptr;
};

inline uint64_t OffsetOf(const PieceReader& reader, const char* at) {
  return reader.BaseOffset + static_cast<uint64_t>(at - reader.Base);
}

inline size_t IndexOf(const PieceReader& reader, const char* at) {
  return static_cast<size_t>(at - reader.Base);
}

/// Starts `reader` on the piece from `from`: its first read or window
/// comes from the page of two bytes before.
void StartReader(PieceReader& reader, uint64_t from);

/// Keeps the bytes from `keep` on (fewer than kCarryBytes) in front of the
/// next bytes and reads or maps those behind them, marked. A byte 26 ends
/// the text, and so does the file's end; a stop request ends it too, the
/// piece then marked stopped.
[[nodiscard]] Status Refill(PieceReader& reader, const char* keep);

/// Moves `at`, a line end byte, past the line end: an LF alone, or a CR
/// and one LF right after it, refilling where the CR is the last byte.
[[nodiscard]] Status PassLineEndAtBufferEnd(PieceReader& reader, const char*& at);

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

/// Moves `at` to the piece's first line start: the first at or after
/// `from`.
[[nodiscard]] Status FindFirstLine(PieceReader& reader, uint64_t from, const char*& at);

/// The first set bit of `bits` (indexed from `base`) for a byte in
/// [from, to), or nullptr.
[[gnu::always_inline]] inline const char* FirstMarked(const char* base, const uint64_t* bits,
                                                      const char* from, const char* to) {
  size_t at = static_cast<size_t>(from - base);
  const size_t end = static_cast<size_t>(to - base);
  while (at < end) {
    const uint64_t word = bits[at / 64] >> (at % 64);
    if (word != 0) {
      at += static_cast<size_t>(__builtin_ctzll(word));
      return at < end ? base + at : nullptr;
    }
    at = (at / 64 + 1) * 64;
  }
  return nullptr;
}

}  // namespace piece_reader
