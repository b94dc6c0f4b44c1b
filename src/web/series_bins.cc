#include "web/series_bins.h"

#include <cstdio>

namespace {

// 1 January 1980 was a Tuesday: day 6 is the first Monday.
constexpr int kFirstMonday = 6;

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

int BinCount(BinSize size, int first_day, int last_day) {
  int count = 0;
  int previous = 0;
  for (int day = first_day; day <= last_day; ++day) {
    const int start = BinStart(size, day);
    if (count == 0 || start != previous) ++count;
    previous = start;
  }
  return count;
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
  for (const BinSize size : {BinSize::Day, BinSize::Week, BinSize::Month, BinSize::Year}) {
    result.Size = size;
    if (BinCount(size, first_day, last_day) <= kMostBarsOfAChart) break;
  }
  for (int day = first_day; day <= last_day; ++day) {
    const int start = BinStart(result.Size, day);
    if (result.Bins.empty() || result.Bins.back().FirstDay != start) {
      result.Bins.push_back(CallBin{start, 0});
    }
    result.Bins.back().Calls += series.ByDay[day];
  }
  return result;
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
