#pragma once

#include <time.h>

/// A moment as local calendar values.
struct CalendarTime {
  int Year = 0;    // full year number, 1995
  int Month = 0;   // 1 to 12
  int Day = 0;     // 1 to 31
  int Hour = 0;    // 0 to 23
  int Minute = 0;  // 0 to 59
  int Second = 0;  // 0 to 59
  int Hundredths = 0;
};

/// The current local date and time.
CalendarTime LocalNow();

/// A file time broken down in the local time zone.
CalendarTime LocalTimeOf(const timespec& moment);

/// The calendar values as the C library's broken-down time (tm_isdst -1:
/// unknown), for mktime and timegm.
struct tm CalendarFields(const CalendarTime& time);
