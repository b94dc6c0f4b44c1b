#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/count/call_series.h"

/// The days that a chart by day may show before it groups them.
constexpr int kMostBarsOfAChart = 90;

enum class BinSize { Day, Week, Month, Year };

struct CallBin {
  int FirstDay = 0;  // the bin's first day, as counted in CallSeries::ByDay
  uint64_t Calls = 0;
};

/// The dated calls from the first day that holds one to the last, in bins
/// of one day; of a week from Monday, a month or a year where the days (then
/// the weeks, the months) are more than kMostBarsOfAChart. Empty when no
/// call was dated. Bins at the edges may be partly before or after the span.
struct CallBins {
  BinSize Size = BinSize::Day;
  std::vector<CallBin> Bins;
};

CallBins BinCallsByDay(const CallSeries& series);

/// The days the page shows one by one, and the months it shows by month,
/// before the last dated call.
constexpr int kRecentDays = 30;
constexpr int kRecentMonths = 12;

/// The `count` days that end on the last dated call's day, one bin each, in
/// order (days before the series' first day left out). Empty when no call
/// was dated.
CallBins LastDays(const CallSeries& series, int count);

/// The `count` calendar months that end with the last dated call's month,
/// one bin each, in order. Empty when no call was dated.
CallBins LastMonths(const CallSeries& series, int count);

/// The dated calls from the first day that holds one to the last, one bin
/// per calendar year.
CallBins BinCallsByYear(const CallSeries& series);

/// The calendar months from the first dated call's to the last's, both
/// counted; 0 when no call was dated.
int MonthsSpanned(const CallSeries& series);

/// The first and last day that hold a call, or false when none does.
bool DatedSpan(const CallSeries& series, int& first_day, int& last_day);

/// A day of CallSeries as an ISO date, "1996-03-14".
std::string IsoDateOfDay(int day);

/// A MM-DD-YY date as an ISO date, or empty when it is no valid date.
std::string IsoDateOfDateText(std::string_view date_text);
