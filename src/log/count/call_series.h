#pragma once

// The calls by day and hour: the series a count fills, its one calendar
// (days from 1980 by tables, with no division), and a call's time and date
// read 8 bytes at a time, as the count reads them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

/// The days before 1 January of each year from 1980, and before the first
/// of each month in a common and a leap year: a date's day with no
/// division. The one calendar of the series, the count's and the web's.
struct SeriesDayTables {
  int Year[101] = {};
  bool Leap[100] = {};
  int Month[2][13] = {};
};

constexpr bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr SeriesDayTables MakeSeriesDayTables() {
  SeriesDayTables tables;
  for (int index = 0; index < 100; ++index) {
    tables.Leap[index] = IsLeapYear(kFirstSeriesYear + index);
    tables.Year[index + 1] = tables.Year[index] + (tables.Leap[index] ? 366 : 365);
  }
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int leap = 0; leap < 2; ++leap) {
    for (int month = 0; month < 12; ++month) {
      tables.Month[leap][month + 1] =
          tables.Month[leap][month] + kDays[month] + (leap == 1 && month == 1 ? 1 : 0);
    }
  }
  return tables;
}

inline constexpr SeriesDayTables kSeriesCalendar = MakeSeriesDayTables();
static_assert(kSeriesCalendar.Year[100] == kSeriesDays);

/// Day number of a date from 1980 to 2079 (0 for 1 January 1980).
int SeriesDayOf(const SeriesDate& date);
SeriesDate SeriesDateOf(int day);

namespace call_fields {

inline uint64_t Load8(const char* at) {
  uint64_t word;
  memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
  return word;
}

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
// The bytes 0, 1, 3, 4, 6 and 7 of "HH:MM:SS" and "MM-DD-YY".
constexpr uint64_t kDigitBytes = 0xFFFF00FFFF00FFFFull;

// True when the digit bytes of `word` are '0' to '9' and the others those of `fixed`.
inline bool HasShape(uint64_t word, uint64_t fixed) {
  const uint64_t high = 0xF0 * kEveryByte;
  const uint64_t digits_high = (word & high) ^ (0x30 * kEveryByte);
  // A byte from 0x3A to 0x3F passes to 0x40 and up; no digit carries.
  const uint64_t past_nine = ((word + 0x06 * kEveryByte) & high) ^ (0x30 * kEveryByte);
  return ((digits_high | past_nine) & kDigitBytes) == 0 && ((word ^ fixed) & ~kDigitBytes) == 0;
}

// The three two-digit numbers of a word of that shape: bytes 0, 3 and 6 of
// the result.
inline uint64_t PairsOf(uint64_t word) {
  const uint64_t digits = word & (0x0F * kEveryByte);
  return digits * 10 + (digits >> 8);
}

}  // namespace call_fields

/// HourOfTimeText of the 8 bytes at `at`, checked as one word.
inline int HourAt(const char* at) {
  using namespace call_fields;
  const uint64_t word = Load8(at);
  const uint64_t pairs = PairsOf(word);
  const unsigned hour = pairs & 0xFF;
  const bool valid = HasShape(word, 0x00003A00003A0000ull) & (hour <= 23) &
                     (((pairs >> 24) & 0xFF) <= 59) & (((pairs >> 48) & 0xFF) <= 59);
  return valid ? static_cast<int>(hour) : -1;
}

/// DayOfDateText of the 8 bytes at `at`, checked as one word.
inline int DayAt(const char* at) {
  using namespace call_fields;
  const uint64_t word = Load8(at);
  const uint64_t pairs = PairsOf(word);
  const unsigned month = pairs & 0xFF;
  const unsigned day = (pairs >> 24) & 0xFF;
  const unsigned two_digit_year = (pairs >> 48) & 0xFF;
  const bool shaped = HasShape(word, 0x00002D00002D0000ull) & (month >= 1) & (month <= 12);
  const unsigned index = two_digit_year >= 80 ? two_digit_year - 80 : two_digit_year + 20;
  const SeriesDayTables& tables = kSeriesCalendar;
  const unsigned safe_index = shaped ? index : 0;
  const unsigned safe_month = shaped ? month : 1;
  const int* months = tables.Month[tables.Leap[safe_index] ? 1 : 0];
  const int days = months[safe_month] - months[safe_month - 1];
  const bool valid = shaped & (day >= 1) & (static_cast<int>(day) <= days);
  const int number = tables.Year[safe_index] + months[safe_month - 1] + static_cast<int>(day) - 1;
  return valid ? number : -1;
}

/// The hour (0 to 23) of a valid HH:MM:SS, or -1.
int HourOfTimeText(std::string_view time_text);
/// The day number of a valid MM-DD-YY, or -1.
int DayOfDateText(std::string_view date_text);

/// Adds `from` to `into`.
void AddCallSeries(const CallSeries& from, CallSeries& into);
