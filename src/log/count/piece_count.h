#pragma once

// The count of one piece of a log on one thread: the lines that start in a
// byte range, counted from the marks of one pass over their bytes. Its parts:
// the piece reader (piece_reader.h: reads or maps the bytes a buffer at a
// time), the marks (piece_marks.h), the line loop (piece_lines.cc: the
// lines and their first keywords) and the call loop (piece_calls.h). The
// whole log's count hands the pieces out to its threads (log_count.h).

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "log/count/call_series.h"
#include "log/count/keyword_rules.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// How a counting thread gets at the log: mapped a window at a time where
/// `Mapped` (a plain file large enough), else through `Fd` with PRead at
/// any offset, or with Read from its start where the file is no plain file
/// (`Sequential`, one piece only), or from `Bytes` where the log's bytes
/// are in memory already. Nothing at or past `End` is counted: the text ends
/// there as at a byte 26.
struct PieceSource {
  FileSystem* Files = nullptr;
  int Fd = -1;
  uint32_t Site = 0;  // where a read fails
  bool Sequential = false;
  bool Mapped = false;
  uint64_t End = UINT64_MAX;
  bool Calls = true;  // the calls are counted too; false only to time the count without them
  const char* Bytes = nullptr;  // End bytes in memory, read in place of Fd
};

/// A thread's calls by day, 32 bits a day, added to `Into` (under `Lock`)
/// before any could wrap and once at the end: no shared counter is touched
/// while the thread counts.
struct ThreadDays {
  uint32_t* ByDay = nullptr;  // kSeriesDays
  uint64_t SinceMerge = 0;    // calls added since the last merge
  int Low = kSeriesDays;      // the days that may have calls: [Low, High]
  int High = -1;
  CallSeries* Into = nullptr;
  pthread_mutex_t* Lock = nullptr;
};

/// Adds the thread's days to its series (where it has one) and clears them.
void MergeThreadDays(ThreadDays& days);

/// What one counting thread has counted, over all the pieces it took.
struct CountSums {
  // Lines whose first keyword is the rule's; the two slots after the rules
  // take the lines with none and the steps that end no line, so that a
  // line's rule is counted without a branch.
  uint64_t RuleLines[kKeywordRuleCount + 2] = {};
  uint64_t Lines = 0;
  uint64_t ByHour[kHoursOfDay] = {};
  uint64_t Undated = 0;
  ThreadDays Days;
};

/// A counting thread's memory, one allocation: the text read (unused where
/// the log is mapped), a bit per byte of it for the line ends, their last
/// bytes, the keyword candidates and the call candidates, and the
/// candidates of a stretch of lines.
struct PieceBuffer {
  char* Memory = nullptr;  // PieceBufferBytes long, page-aligned
  char* Text = nullptr;
  uint64_t* LineEnds = nullptr;
  uint64_t* LineLasts = nullptr;  // an LF, or a CR with no LF after it
  uint64_t* Keys = nullptr;
  uint64_t* Calls = nullptr;
  uint16_t* Candidates = nullptr;  // a candidate's place in its stretch
  uint16_t* CandidateLines = nullptr;  // the start of its line in the stretch
  char* Window = nullptr;  // where the log is mapped: the address range of its windows
};

/// The bytes of a piece buffer, a whole number of pages.
size_t PieceBufferBytes();

/// Makes `memory` (PieceBufferBytes long, page-aligned) the buffer; where
/// `mapped`, also reserves the range its windows of the log are mapped in.
/// False where that range cannot be had.
[[nodiscard]] bool UsePieceBuffer(char* memory, bool mapped, PieceBuffer& buffer);

/// Gives back the range of the log's windows; `buffer.Memory` is the caller's.
void DropPieceWindow(PieceBuffer& buffer);

/// How a piece ended.
struct PieceEnd {
  bool Mark = false;  // its lines ran into the end of the text (a byte 26, End, the file's end)
  uint64_t MarkAt = UINT64_MAX;  // the offset of the first byte 26 it met, or the file's end
  bool Stopped = false;  // a stop request came first: its sums are not whole
};

/// Counts the lines that start at or after the first line start from `from`
/// on and before `to` into `sums`, by the reading rules of log lines: a line
/// ends at CR LF, CR or LF, byte 26 ends the text, a last line without a
/// line end is a line; its first 80 bytes are searched for keywords, its
/// first kCallLineCapacity for a call. `progress` gets sums.Lines at each
/// buffer fill. A stop request ends it early.
[[nodiscard]] Status CountPiece(const PieceSource& source, const PieceBuffer& buffer,
                                uint64_t from, uint64_t to, CountSums& sums,
                                std::atomic<uint64_t>& progress, PieceEnd& end);
