#pragma once

// The count by the plainest means, for tests to hold the real count to: the
// table of keyword rules walked with one substring search per rule, and the
// calls read a line at a time with their time and date taken apart a
// character at a time and dated by the civil calendar's arithmetic.

#include <string_view>

#include "log/count/call_series.h"
#include "log/count/tally.h"

/// Index of the first rule whose keyword occurs in `text`, or -1.
int FirstMatchingRuleByTableWalk(std::string_view text);

/// The tally of a whole log: the text ends at the first byte 26; a line ends
/// at CR LF, CR or LF; its first 80 bytes are searched by the table walk.
Tally CountByTableWalk(std::string_view log);

/// The hour (0 to 23) of a valid HH:MM:SS, or -1.
int PlainHourOfTimeText(std::string_view time_text);
/// The day number since 1 January 1980 of a valid MM-DD-YY, or -1.
int PlainDayOfDateText(std::string_view date_text);

/// Counts the call that a line's first kCallLineCapacity characters hold,
/// if any: the first "called at", its time at offsets 10 to 17 and its date
/// at 22 to 29 from it.
void CountCallLine(std::string_view line_text, CallSeries& series);

/// The series of a whole log: the text ends at the first byte 26, a line
/// ends at CR LF, CR or LF, and CountCallLine takes every line.
void CountCallsByLines(std::string_view log, CallSeries& series);
