// The series' calendar and its time and date readings (see call_series.h).

#include "log/count/call_series.h"

namespace {

constexpr size_t kTextLength = 8;

}  // namespace

// The year must be 1980 to 2079 and the month 1 to 12, as both index the tables unchecked. For 14
// March 1996 the sum is 5844 + 60 + 14 - 1 = 5917.
int SeriesDayOf(const SeriesDate& date) {
  const SeriesDayTables& tables = kSeriesCalendar;
  const int index = date.Year - kFirstSeriesYear;
  return tables.Year[index] + tables.Month[tables.Leap[index] ? 1 : 0][date.Month - 1] + date.Day -
         1;
}

SeriesDate SeriesDateOf(int day) {
  const SeriesDayTables& tables = kSeriesCalendar;
  SeriesDate date{kFirstSeriesYear, 1, 1};
  int index = 0;
  while (index < 99 && tables.Year[index + 1] <= day) ++index;
  date.Year = kFirstSeriesYear + index;
  const int* months = tables.Month[tables.Leap[index] ? 1 : 0];
  // Day 5917 leaves 73 after the 5844 days before 1996; March starts at 60 and April at 91, so the
  // date is 14 March.
  const int left = day - tables.Year[index];
  while (date.Month < 12 && months[date.Month] <= left) ++date.Month;
  date.Day = left - months[date.Month - 1] + 1;
  return date;
}

// HourAt loads 8 bytes whatever the text's length, so any other length has to be turned away
// first.
int HourOfTimeText(std::string_view text) {
  return text.size() == kTextLength ? HourAt(text.data()) : -1;
}

int DayOfDateText(std::string_view text) {
  return text.size() == kTextLength ? DayAt(text.data()) : -1;
}

void AddCallSeries(const CallSeries& from, CallSeries& into) {
  for (int day = 0; day < kSeriesDays; ++day) into.ByDay[day] += from.ByDay[day];
  for (int hour = 0; hour < kHoursOfDay; ++hour) into.ByHour[hour] += from.ByHour[hour];
  into.Undated += from.Undated;
}
