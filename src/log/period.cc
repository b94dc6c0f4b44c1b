#include "log/period.h"

#include "log/log_sites.h"

namespace {

constexpr size_t kStampPrefixLength = 48;  // stamp text, start time and " on "
constexpr size_t kDateTextLength = 8;

void AppendTwoDigits(std::string& text, unsigned value) {
  text += static_cast<char>('0' + value / 10 % 10);
  text += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string MakeDateText(unsigned year, unsigned month, unsigned day) {
  std::string text;
  AppendTwoDigits(text, month);
  text += '-';
  AppendTwoDigits(text, day);
  text += '-';
  AppendTwoDigits(text, year % 100);
  return text;
}

std::string MakeTimeText(const CalendarTime& time) {
  std::string text;
  AppendTwoDigits(text, static_cast<unsigned>(time.Hour));
  text += ':';
  AppendTwoDigits(text, static_cast<unsigned>(time.Minute));
  text += ':';
  AppendTwoDigits(text, static_cast<unsigned>(time.Second));
  return text;
}

Status OpenLogForCounting(FileSystem& files, const char* log_path, Console& console,
                          TextReader& caller_log, ReportPeriod& period) {
  ClearScreen(console);
  if (Status status = OpenTextReader(files, log_path, kSiteCountingOpen, caller_log);
      !status.Ok()) {
    return status;
  }
  char skipped[kStampPrefixLength];
  char date[kDateTextLength];
  size_t length = 0;
  if (Status status = ReadLineUpTo(caller_log, skipped, kStampPrefixLength, length);
      !status.Ok()) {
    return status;
  }
  if (Status status = ReadLineUpTo(caller_log, date, kDateTextLength, length); !status.Ok()) {
    return status;
  }
  period.StartDate.assign(date, length);
  if (Status status = CloseTextReader(caller_log); !status.Ok()) return status;
  return OpenTextReader(files, log_path, kSiteCountingReopen, caller_log);
}

void SetEndDateFromClock(const CalendarTime& today, ReportPeriod& period) {
  period.EndDate = MakeDateText(static_cast<unsigned>(today.Year),
                                static_cast<unsigned>(today.Month),
                                static_cast<unsigned>(today.Day));
}
