#include "web/run_statistics.h"

#include <time.h>

int UtcOffsetSecondsAt(const CalendarTime& local) {
  struct tm fields = CalendarFields(local);
  struct tm copy = fields;
  const time_t moment = mktime(&copy);
  if (moment == static_cast<time_t>(-1)) return 0;
  // The same calendar values read as UTC, less the moment they are locally.
  return static_cast<int>(timegm(&fields) - moment);
}
