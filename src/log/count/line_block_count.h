#pragma once

#include <pthread.h>

#include <string_view>

#include "log/count/call_series.h"
#include "log/count/piece_count.h"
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

/// Takes the count's buffer and its table of calls by day, which go to
/// `days` (under `lock`) now and then and at the end; false where there is
/// no memory for them.
[[nodiscard]] bool StartLineBlockCount(LineBlockCount& count, CallSeries& days,
                                       pthread_mutex_t& lock);

/// Counts `lines` as CountLogInPieces counts them in a log: whole lines, each
/// with its line end, the last of which may lack its end (a line cut short,
/// or the log's last line); no byte 26 among them.
void CountLineBlock(LineBlockCount& count, std::string_view lines);

/// Adds what `count` counted to `tally` and to the series its calls by day
/// went to, and lets its memory go.
void FinishLineBlockCount(LineBlockCount& count, Tally& tally);

/// Lets its memory go, its sums dropped.
void DropLineBlockCount(LineBlockCount& count);
