/*
 * Counts lines already in memory through CountPiece, the same counter a log on file goes through.
 * Start takes a buffer and a day table, each block adds to the sums kept in the LineBlockCount,
 * and Finish or Drop ends it. Finish alone touches the tally, while the series is shared between
 * threads and so is added to under the caller's lock.
 */
#include "log/count/line_block_count.h"

#include <atomic>
#include <cstdlib>

#include "log/count/keyword_rules.h"

namespace {
constexpr size_t kPageBytes = 4096;
}  // namespace

bool StartLineBlockCount(LineBlockCount& count, CallSeries& days, pthread_mutex_t& lock) {
  count = LineBlockCount{};
  auto* memory = static_cast<char*>(aligned_alloc(kPageBytes, PieceBufferBytes()));
  // calloc: the pages of days with no call are never touched.
  auto* by_day = static_cast<uint32_t*>(calloc(kSeriesDays, sizeof(uint32_t)));
  // free takes a null pointer, so this one path serves whichever step failed. Buffer is reset so
  // that it keeps no pointer to freed memory.
  if (memory == nullptr || by_day == nullptr || !UsePieceBuffer(memory, false, count.Buffer)) {
    free(memory);
    free(by_day);
    count.Buffer = PieceBuffer{};
    return false;
  }
  count.Sums.Days.ByDay = by_day;
  count.Sums.Days.Into = &days;
  count.Sums.Days.Lock = &lock;
  return true;
}

void CountLineBlock(LineBlockCount& count, std::string_view lines) {
  if (lines.empty()) return;
  PieceSource source;
  source.Bytes = lines.data();
  // The piece below has no upper bound of its own, so End is what stops the count at the block's
  // last byte.
  source.End = lines.size();
  std::atomic<uint64_t> progress{0};
  PieceEnd end;
  // Memory cannot fail to read.
  (void)CountPiece(source, count.Buffer, 0, UINT64_MAX, count.Sums, progress, end);
}

void FinishLineBlockCount(LineBlockCount& count, Tally& tally) {
  CountSums& sums = count.Sums;
  tally.LinesRead += static_cast<int64_t>(sums.Lines);
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    tally.*KeywordRules[rule].Field += static_cast<int64_t>(sums.RuleLines[rule]);
  }
  if (CallSeries* series = sums.Days.Into; series != nullptr) {
    pthread_mutex_lock(sums.Days.Lock);
    for (int hour = 0; hour < kHoursOfDay; ++hour) series->ByHour[hour] += sums.ByHour[hour];
    series->Undated += sums.Undated;
    pthread_mutex_unlock(sums.Days.Lock);
  }
  // The merge has to come before the drop, which frees the day table.
  MergeThreadDays(sums.Days);
  DropLineBlockCount(count);
}

void DropLineBlockCount(LineBlockCount& count) {
  free(count.Buffer.Memory);
  free(count.Sums.Days.ByDay);
  count = LineBlockCount{};
}
