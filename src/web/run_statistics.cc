#include "web/run_statistics.h"

#include <time.h>

int UtcOffsetSecondsAt(const CalendarTime& local) {
  struct tm fields {};
  fields.tm_year = local.Year - 1900;
  fields.tm_mon = local.Month - 1;
  fields.tm_mday = local.Day;
  fields.tm_hour = local.Hour;
  fields.tm_min = local.Minute;
  fields.tm_sec = local.Second;
  fields.tm_isdst = -1;
  struct tm copy = fields;
  const time_t moment = mktime(&copy);
  if (moment == static_cast<time_t>(-1)) return 0;
  // The same calendar values read as UTC, less the moment they are locally.
  return static_cast<int>(timegm(&fields) - moment);
}
