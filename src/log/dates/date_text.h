#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

// Dates and times as the log's stamp and the bulletins write them: a leaf of
// log/ that the stamp and the reporting period both use.

/// A date as MM-DD-YY, each field two digits with a leading zero.
std::string MakeDateText(unsigned year, unsigned month, unsigned day);

/// A time of day as HH:MM:SS, each field two digits with a leading zero.
std::string MakeTimeText(const CalendarTime& time);

/// `text` with each control byte (0 to 31 and 127) made "?": a time or date
/// taken from the log goes to the screen and into the bulletins that callers
/// see, where such a byte could drive their terminal.
std::string MaskControlBytes(std::string_view text);
