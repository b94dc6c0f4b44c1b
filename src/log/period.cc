#include "log/period.h"

#include "log/dates/date_text.h"
#include "log/log_sites.h"
#include "platform/board_files.h"
#include "platform/error_numbers.h"

namespace {

constexpr size_t kStampPrefixLength = 48;  // stamp text, start time and " on "
constexpr size_t kDateTextLength = 8;

// Opens the log at `site`: walked to as the stamp walks to it, never
// through a link planted for root, or through the next reader of a swap.
Status OpenCallerLog(FileSystem& files, const char* log_path, uint32_t site, LogSwap& swap,
                     int reader_index, TextReader& caller_log) {
  int fd = swap.Readers[reader_index];
  swap.Readers[reader_index] = -1;
  const bool shared = fd >= 0;
  if (fd < 0) {
    bool refused = false;
    fd = OpenBoardFileToRead(files, log_path, refused);
    if (refused) return Failure(kErrorAccessDenied, kSiteStampPlantedLink);
    if (fd < 0) return FailureForPath(-fd, log_path, site);
  }
  AdoptTextReader(files, fd, site, caller_log);
  // A swap's reader shares the new log's open file, and its offset.
  caller_log.OwnOffset = shared;
  return Success();
}

}  // namespace

Status OpenLogForCounting(FileSystem& files, const char* log_path, Console& console,
                          TextReader& caller_log, ReportPeriod& period, LogSwap& swap) {
  ClearScreen(console);
  if (Status status = OpenCallerLog(files, log_path, kSiteCountingOpen, swap, 0, caller_log);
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
  period.StartDate = MaskControlBytes({date, length});
  if (Status status = CloseTextReader(caller_log); !status.Ok()) return status;
  return OpenCallerLog(files, log_path, kSiteCountingReopen, swap, 1, caller_log);
}

Status OpenLogForCounting(FileSystem& files, const char* log_path, Console& console,
                          TextReader& caller_log, ReportPeriod& period) {
  LogSwap no_swap;
  return OpenLogForCounting(files, log_path, console, caller_log, period, no_swap);
}

void SetEndDateFromClock(const CalendarTime& today, ReportPeriod& period) {
  period.EndDate = MakeDateText(static_cast<unsigned>(today.Year),
                                static_cast<unsigned>(today.Month),
                                static_cast<unsigned>(today.Day));
}
