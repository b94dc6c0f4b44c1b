#include "log/count/line_block_count.h"

#include <atomic>
#include <cstdlib>

#include "log/count/keyword_rules.h"

namespace {
constexpr size_t kPageBytes = 4096;
}  // namespace

bool StartLineBlockCount(LineBlockCount& count) {
  count.Sums = CountSums{};
  auto* memory = static_cast<char*>(aligned_alloc(kPageBytes, PieceBufferBytes()));
  if (memory == nullptr) return false;
  UsePieceBuffer(memory, count.Buffer);
  return true;
}

void CountLineBlock(LineBlockCount& count, std::string_view lines, CallSeries& days) {
  if (lines.empty()) return;
  PieceSource source;
  source.Bytes = lines.data();
  source.End = lines.size();
  std::atomic<uint64_t> progress{0};
  PieceEnd end;
  // Memory cannot fail to read.
  (void)CountPiece(source, count.Buffer, 0, UINT64_MAX, count.Sums, days, progress, end);
}

void FinishLineBlockCount(LineBlockCount& count, Tally& tally, CallSeries& series) {
  FlushCachedDays(count.Sums, series);
  const CountSums& sums = count.Sums;
  tally.LinesRead += static_cast<int64_t>(sums.Lines);
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    tally.*KeywordRules[rule].Field += static_cast<int64_t>(sums.RuleLines[rule]);
  }
  for (int hour = 0; hour < kHoursOfDay; ++hour) series.ByHour[hour] += sums.ByHour[hour];
  series.Undated += sums.Undated;
  free(count.Buffer.Region);
  count.Buffer = PieceBuffer{};
  count.Sums = CountSums{};
}
