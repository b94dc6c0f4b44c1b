#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "log/count/call_series.h"
#include "log/count/keyword_rules.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// Where a counting thread reads the log: through `Fd`, with PRead at any
/// offset, or with Read from its start where the file is no plain file
/// (`Sequential`, one piece only), or from `Bytes` where the log's bytes are
/// in memory already. Nothing at or past `End` is read: the text ends there
/// as at a byte 26.
struct PieceSource {
  FileSystem* Files = nullptr;
  int Fd = -1;
  uint32_t Site = 0;  // where a read fails
  bool Sequential = false;
  uint64_t End = UINT64_MAX;
  bool Calls = true;  // the calls are counted too; false only to time the count without them
  const char* Bytes = nullptr;  // End bytes in memory, read in place of Fd
};

/// Days whose calls a thread keeps before adding them to the shared series.
constexpr int kDayCacheSize = 8;

/// What one counting thread has counted, over all the pieces it took. Calls
/// by day go to the shared series a day at a time; the rest stays here until
/// the count adds the threads' sums.
struct CountSums {
  uint64_t RuleLines[kKeywordRuleCount] = {};  // lines whose first keyword is the rule's
  uint64_t Lines = 0;
  uint64_t ByHour[kHoursOfDay] = {};
  uint64_t Undated = 0;
  int CachedDay[kDayCacheSize] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint64_t CachedCalls[kDayCacheSize] = {};
};

/// A counting thread's buffer: the text read, and a bit per byte of it for
/// the line ends, the keyword candidates, the call candidates and the line
/// ends' last bytes.
struct PieceBuffer {
  char* Region = nullptr;  // PieceBufferBytes long, page-aligned
  uint64_t* LineEnds = nullptr;
  uint64_t* Marks = nullptr;
  uint64_t* CallMarks = nullptr;
  uint64_t* LineLasts = nullptr;  // the last byte of each line end: an LF, or a CR with no LF after it
};

/// The bytes of a piece buffer, a whole number of pages.
size_t PieceBufferBytes();

/// Makes `memory` (PieceBufferBytes long, page-aligned) the buffer.
void UsePieceBuffer(char* memory, PieceBuffer& buffer);

/// How a piece ended.
struct PieceEnd {
  bool Mark = false;  // its lines ran into the end of the text (a byte 26 or End)
  uint64_t MarkAt = UINT64_MAX;  // the offset of the first byte 26 it met
  bool Stopped = false;  // a stop request came first: its sums are not whole
};

/// Counts the lines that start at or after the first line start from `from`
/// on and before `to` into `sums` (their calls by day into `days`), by the
/// reading rules of log lines: a line ends at CR LF, CR or LF, byte 26 ends
/// the text, a last line without a line end is a line; its first 80 bytes are
/// searched for keywords, its first kCallLineCapacity for a call. `progress`
/// gets sums.Lines at each buffer fill. A stop request ends it early.
[[nodiscard]] Status CountPiece(const PieceSource& source, const PieceBuffer& buffer,
                                uint64_t from, uint64_t to, CountSums& sums, CallSeries& days,
                                std::atomic<uint64_t>& progress, PieceEnd& end);

/// The days `sums` still holds, added to `days`.
void FlushCachedDays(CountSums& sums, CallSeries& days);
