#pragma once

#include <string_view>

#include "log/count/call_series.h"
#include "log/count/part_count.h"
#include "log/count/tally.h"

/// Counting lines that are in memory already: the first run's copy hands the
/// count each stretch of the new log it has just written, so that the new
/// log is not read again. One LineBlockCount a thread; their sums are added
/// at the end.
struct LineBlockCount {
  PieceBuffer Buffer;
  CountSums Sums;
};

/// How much of a line the count looks at: a longer line may be handed over
/// cut to its first kCountedLineBytes, as a line without its end.
constexpr size_t kCountedLineBytes = kCallLineCapacity;

/// Takes the count's buffer; false where there is no memory for it.
[[nodiscard]] bool StartLineBlockCount(LineBlockCount& count);

/// Counts `lines` as CountLogInPieces counts them in a log: whole lines, each
/// with its line end, the last of which may lack its end (a line cut short,
/// or the log's last line); no byte 26 among them. Their calls by day go to
/// `days`, which other threads may add to at once.
void CountLineBlock(LineBlockCount& count, std::string_view lines, CallSeries& days);

/// Adds what `count` counted to `tally` and `series` (the calls by day went
/// to their series already) and lets its buffer go.
void FinishLineBlockCount(LineBlockCount& count, Tally& tally, CallSeries& series);
