#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "log/stamp/stamp_rewrite.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "platform/text_reader.h"

/// The period the bulletins cover. Each date is at most 8 characters,
/// normally MM-DD-YY.
struct ReportPeriod {
  std::string StartDate;
  std::string EndDate;
};

/// Clears the window, opens the log as `caller_log`, takes characters 49 to
/// 56 of its first line as the StartDate and leaves the log open at its
/// first line. A log just rewritten whose swap may still be going on is read
/// through the swap's readers instead of its name.
[[nodiscard]] Status OpenLogForCounting(FileSystem& files, const char* log_path, Console& console,
                                        TextReader& caller_log, ReportPeriod& period,
                                        LogSwap& swap);
[[nodiscard]] Status OpenLogForCounting(FileSystem& files, const char* log_path, Console& console,
                                        TextReader& caller_log, ReportPeriod& period);

/// Today's date, from `today`, as the EndDate.
void SetEndDateFromClock(const CalendarTime& today, ReportPeriod& period);
