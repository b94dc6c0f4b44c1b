#pragma once

#include <cstdint>
#include <cstddef>
#include <string_view>

/// The first day that calls are counted by: 1 January 1980. Two-digit years
/// 80 to 99 are 19xx and 00 to 79 are 20xx, so the days run to 31 December 2079.
constexpr int kFirstSeriesYear = 1980;
constexpr int kSeriesDays = 36525;
constexpr int kHoursOfDay = 24;

/// The characters of a line that a call is looked for in, as the stamp
/// reads a line.
constexpr size_t kCallLineCapacity = 255;

/// Calls by day and by hour of the day. A call is a line holding "called at"
/// (its first occurrence); the time at offsets 10 to 17 and the date at 22 to
/// 29 from it. A valid HH:MM:SS with a valid MM-DD-YY counts in its day and
/// hour; any other call is undated.
struct CallSeries {
  uint64_t ByDay[kSeriesDays] = {};  // days since 1 January 1980
  uint64_t ByHour[kHoursOfDay] = {};
  uint64_t Undated = 0;

  friend bool operator==(const CallSeries&, const CallSeries&) = default;
};

struct SeriesDate {
  int Year = 0;  // full year
  int Month = 0;
  int Day = 0;
};

/// Day number of a date from 1980 to 2079 (0 for 1 January 1980).
int SeriesDayOf(const SeriesDate& date);
SeriesDate SeriesDateOf(int day);

/// The hour (0 to 23) of a valid HH:MM:SS, or -1.
int HourOfTimeText(std::string_view time_text);
/// The day number of a valid MM-DD-YY, or -1.
int DayOfDateText(std::string_view date_text);

/// Counts the call that a line's first kCallLineCapacity characters hold, if any.
/// The reference the count is held to.
void CountCallLine(std::string_view line_text, CallSeries& series);

/// The series of a whole log by the plainest means, for tests to hold the
/// count to: the text ends at the first byte 26, a line ends at CR LF, CR or
/// LF, and CountCallLine takes every line.
void CountCallsByLines(std::string_view log, CallSeries& series);

/// Adds `from` to `into`.
void AddCallSeries(const CallSeries& from, CallSeries& into);
