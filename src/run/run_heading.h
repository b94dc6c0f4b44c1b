#pragma once

#include <string>

#include "console/console.h"
#include "platform/clock.h"
#include "run/run.h"

/// The first line of a transcript, LF ended: the program, its version, the
/// board folder (the absolute current directory) and the run's local date
/// and time, as in "callsums v2.6 in /srv/bbs at 2026-12-22 04:30:02".
std::string RunHeading(const CalendarTime& started);

/// The transcript's line, LF ended, that says which stamp the run put on the
/// log, as in "callers.log stamped: started at 18:02:45 on 03-14-96", or what
/// it did with a callers.bak that an earlier run kept; empty when neither.
std::string DescribeStamp(const RunState& state);

/// The line that puts a run's failure, or the reason of its handled stop
/// when that is not a missing file, in words; empty when there is none.
std::string WordsForOutcome(const RunOutcome& outcome, RunState& state);

/// Shows `words` (one line) on the screen's last row, below the status
/// window, cut to the screen's width; window, cursor and colours stay.
void ShowOnLastRow(Console& console, const std::string& words);
