#pragma once

#include <string_view>

#include "bulletin/ansi_bulletin.h"
#include "log/count/call_series.h"
#include "log/count/tally.h"
#include "log/period.h"
#include "platform/clock.h"

/// What the web page and the JSON show of one run, as the bulletins had it.
struct RunStatistics {
  std::string_view BbsName;  // code page 437 bytes, as in callsums.cfg
  const ReportPeriod* Period = nullptr;
  const Tally* Counts = nullptr;
  const CallSeries* Series = nullptr;
  const LabelColours* Colours = nullptr;  // as the ANSI bulletin drew them
  CalendarTime RunTime;                   // local time of the run
  int UtcOffsetSeconds = 0;               // of RunTime, east of UTC positive
};

/// How far local time at `local` is ahead of UTC, in seconds.
int UtcOffsetSecondsAt(const CalendarTime& local);
