/*
 * Turns a timespec into calendar values of the local time zone, and calendar values into the C
 * library's fields, whose years count from 1900 and months from 0.
 */
#include "platform/clock.h"

CalendarTime LocalTimeOf(const timespec& moment) {
  struct tm parts {};
  const time_t seconds = moment.tv_sec;
  localtime_r(&seconds, &parts);
  CalendarTime result;
  result.Year = parts.tm_year + 1900;
  result.Month = parts.tm_mon + 1;
  result.Day = parts.tm_mday;
  result.Hour = parts.tm_hour;
  result.Minute = parts.tm_min;
  // A leap second may come as 60; it is held at 59 to keep the range of Second.
  result.Second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  result.Hundredths = static_cast<int>(moment.tv_nsec / 10'000'000);
  return result;
}

struct tm CalendarFields(const CalendarTime& time) {
  struct tm fields {};
  fields.tm_year = time.Year - 1900;
  fields.tm_mon = time.Month - 1;
  fields.tm_mday = time.Day;
  fields.tm_hour = time.Hour;
  fields.tm_min = time.Minute;
  fields.tm_sec = time.Second;
  fields.tm_isdst = -1;
  return fields;
}

CalendarTime LocalNow() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalTimeOf(now);
}
