/*
 * Counts a log the slow, direct way, as a yardstick for tests. ForEachLine cuts the text into
 * lines and feeds either the keyword tally or the call series; for calls, the time and date texts
 * are checked field by field, and the date is turned into a day index by subtracting two civil day
 * numbers.
 */
#include "support/reference_count.h"

#include <algorithm>

#include "log/count/keyword_rules.h"

namespace {

constexpr std::string_view kCallWords = "called at";
// Measured from the "c" of "called at": in "called at 01:02:03 on 04-05-06" the time starts at 10
// and the date at 22.
constexpr size_t kTimeOffset = 10;
constexpr size_t kDateOffset = 22;
constexpr size_t kTextLength = 8;
constexpr size_t kLineTextBytes = 80;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Two digits at `at`, or -1.
int TwoDigits(std::string_view text, size_t at) {
  const char tens = text[at];
  const char ones = text[at + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
  return (tens - '0') * 10 + (ones - '0');
}

// Days from 1 January 1970 in the proleptic Gregorian calendar.
int DaysFromCivil(int year, int month, int day) {
  // Years are taken to start in March, which puts the leap day last. For 1 January 1970 the year
  // becomes 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097 +
  // 135080 - 719468 is 0.
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Calls `take` with each line of the text before the first byte 26.
template <typename Take>
void ForEachLine(std::string_view log, Take take) {
  log = log.substr(0, std::min(log.find('\x1A'), log.size()));
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = std::min(log.find_first_of("\r\n", at), log.size());
    take(log.substr(at, end - at));
    at = end + 1;
    // Takes CR LF as one end: in "a\r\nb" the CR is at 1, so the next line starts at 3. A final
    // line end adds no empty line.
    if (end < log.size() && log[end] == '\r' && at < log.size() && log[at] == '\n') ++at;
  }
}

}  // namespace

int FirstMatchingRuleByTableWalk(std::string_view text) {
  for (int index = 0; index < kKeywordRuleCount; ++index) {
    if (text.find(KeywordRules[index].Keyword) != std::string_view::npos) return index;
  }
  return -1;
}

Tally CountByTableWalk(std::string_view log) {
  Tally tally;
  ForEachLine(log, [&tally](std::string_view line) {
    ++tally.LinesRead;
    // A keyword that runs past byte 80 is cut and does not match.
    const int rule = FirstMatchingRuleByTableWalk(line.substr(0, kLineTextBytes));
    if (rule >= 0) ++(tally.*KeywordRules[rule].Field);
  });
  return tally;
}

int PlainHourOfTimeText(std::string_view text) {
  if (text.size() != kTextLength || text[2] != ':' || text[5] != ':') return -1;
  const int hour = TwoDigits(text, 0);
  const int minute = TwoDigits(text, 3);
  const int second = TwoDigits(text, 6);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return -1;
  return hour;
}

int PlainDayOfDateText(std::string_view text) {
  if (text.size() != kTextLength || text[2] != '-' || text[5] != '-') return -1;
  const int month = TwoDigits(text, 0);
  const int day = TwoDigits(text, 3);
  const int two_digit_year = TwoDigits(text, 6);
  if (month < 1 || month > 12 || day < 1 || two_digit_year < 0) return -1;
  // The century turns at 80: 80 means 1980 and 79 means 2079. It must be settled before the day
  // check, since February's length depends on the full year.
  const int year = two_digit_year >= 80 ? 1900 + two_digit_year : 2000 + two_digit_year;
  if (day > DaysInMonth(year, month)) return -1;
  return DaysFromCivil(year, month, day) - DaysFromCivil(kFirstSeriesYear, 1, 1);
}

void CountCallLine(std::string_view line_text, CallSeries& series) {
  const std::string_view text = line_text.substr(0, kCallLineCapacity);
  const size_t at = text.find(kCallWords);
  if (at == std::string_view::npos) return;
  // substr throws when its start lies past the end, so the start is clamped; a line that stops
  // early gives an empty text, which the parsers reject.
  const std::string_view time_text = text.substr(std::min(text.size(), at + kTimeOffset), kTextLength);
  const std::string_view date_text = text.substr(std::min(text.size(), at + kDateOffset), kTextLength);
  const int hour = PlainHourOfTimeText(time_text);
  const int day = PlainDayOfDateText(date_text);
  // Both parts must be valid before either count moves, so a call with a good hour but a bad date
  // adds to Undated alone.
  if (hour < 0 || day < 0) {
    ++series.Undated;
    return;
  }
  ++series.ByDay[day];
  ++series.ByHour[hour];
}

void CountCallsByLines(std::string_view log, CallSeries& series) {
  // CountCallLine only adds, so counts left from an earlier log are cleared here.
  series = CallSeries{};
  ForEachLine(log, [&series](std::string_view line) { CountCallLine(line, series); });
}
