/*
 * Groups the daily call counts of a CallSeries into bins for charts and tables, and writes days as
 * ISO dates. The binning functions first ask DatedSpan for the days that hold calls, then settle a
 * bin size and a range, and leave the summing to BinsOver. A day is an index into ByDay, where day
 * 0 is 1 January 1980.
 */
#include "web/series_bins.h"

#include <algorithm>
#include <cstdio>

namespace {

// 1 January 1980 was a Tuesday: day 6 is the first Monday.
constexpr int kFirstMonday = 6;

// The remainder is taken twice because % keeps the sign of a negative number: day 3 gives -3, then
// offset 4, and 3 - 4 is raised to day 0. Day 8 gives offset 2 and the Monday, day 6.
int WeekStart(int day) {
  // The days before the first Monday make a short first week.
  const int offset = ((day - kFirstMonday) % 7 + 7) % 7;
  return day - offset < 0 ? 0 : day - offset;
}

int MonthStart(int day) {
  const SeriesDate date = SeriesDateOf(day);
  return SeriesDayOf(SeriesDate{date.Year, date.Month, 1});
}

int YearStart(int day) { return SeriesDayOf(SeriesDate{SeriesDateOf(day).Year, 1, 1}); }

int BinStart(BinSize size, int day) {
  switch (size) {
    case BinSize::Day: return day;
    case BinSize::Week: return WeekStart(day);
    case BinSize::Month: return MonthStart(day);
    case BinSize::Year: return YearStart(day);
  }
  return day;
}

// Counts the bins that BinsOver would make for the same days, without building them.
int BinCount(BinSize size, int first_day, int last_day) {
  int count = 0;
  int previous = 0;
  for (int day = first_day; day <= last_day; ++day) {
    const int start = BinStart(size, day);
    // The test for a zero count is needed because the first bin may start on day 0, which is also
    // the initial value of `previous`.
    if (count == 0 || start != previous) ++count;
    previous = start;
  }
  return count;
}

// The bins of `size` over the days from `first_day` to `last_day`.
CallBins BinsOver(const CallSeries& series, BinSize size, int first_day, int last_day) {
  CallBins result;
  result.Size = size;
  for (int day = first_day; day <= last_day; ++day) {
    const int start = BinStart(size, day);
    // Opens a bin even where the day has no calls, so quiet days within the span stay as zero
    // bins.
    if (result.Bins.empty() || result.Bins.back().FirstDay != start) {
      result.Bins.push_back(CallBin{start, 0});
    }
    result.Bins.back().Calls += series.ByDay[day];
  }
  return result;
}

// Numbers months without a break at the year's end, so they can be subtracted: March 1997 is 1997
// * 12 + 2 = 23966.
int MonthNumber(int day) {
  const SeriesDate date = SeriesDateOf(day);
  return date.Year * 12 + date.Month - 1;
}

}  // namespace

bool DatedSpan(const CallSeries& series, int& first_day, int& last_day) {
  first_day = -1;
  last_day = -1;
  for (int day = 0; day < kSeriesDays; ++day) {
    if (series.ByDay[day] == 0) continue;
    if (first_day < 0) first_day = day;
    last_day = day;
  }
  return first_day >= 0;
}

CallBins BinCallsByDay(const CallSeries& series) {
  CallBins result;
  int first_day = 0;
  int last_day = 0;
  if (!DatedSpan(series, first_day, last_day)) return result;
  BinSize chosen = BinSize::Year;
  // From fine to coarse, the first size that fits wins: 91 days from a Monday become 13 weeks.
  // Years are taken without a check, so they may exceed the limit, as 100 years do.
  for (const BinSize size : {BinSize::Day, BinSize::Week, BinSize::Month}) {
    if (BinCount(size, first_day, last_day) <= kMostBarsOfAChart) {
      chosen = size;
      break;
    }
  }
  return BinsOver(series, chosen, first_day, last_day);
}

CallBins LastDays(const CallSeries& series, int count) {
  int first_day = 0;
  int last_day = 0;
  if (!DatedSpan(series, first_day, last_day)) return CallBins{};
  return BinsOver(series, BinSize::Day, std::max(0, last_day - count + 1), last_day);
}

CallBins LastMonths(const CallSeries& series, int count) {
  int first_day = 0;
  int last_day = 0;
  if (!DatedSpan(series, first_day, last_day)) return CallBins{BinSize::Month, {}};
  // Undoes MonthNumber after the subtraction: 23966 - 12 + 1 = 23955 gives year 1996, month 3 + 1,
  // so twelve months to March 1997 start on 1 April 1996. The floor is January 1980, where the
  // series begins.
  const int month = std::max(MonthNumber(0), MonthNumber(last_day) - count + 1);
  const int start = SeriesDayOf(SeriesDate{month / 12, month % 12 + 1, 1});
  return BinsOver(series, BinSize::Month, start, last_day);
}

CallBins BinCallsByYear(const CallSeries& series) {
  int first_day = 0;
  int last_day = 0;
  if (!DatedSpan(series, first_day, last_day)) return CallBins{BinSize::Year, {}};
  return BinsOver(series, BinSize::Year, first_day, last_day);
}

int MonthsSpanned(const CallSeries& series) {
  int first_day = 0;
  int last_day = 0;
  if (!DatedSpan(series, first_day, last_day)) return 0;
  return MonthNumber(last_day) - MonthNumber(first_day) + 1;
}

std::string IsoDateOfDay(int day) {
  const SeriesDate date = SeriesDateOf(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  return text;
}

std::string IsoDateOfDateText(std::string_view date_text) {
  const int day = DayOfDateText(date_text);
  return day < 0 ? std::string() : IsoDateOfDay(day);
}
