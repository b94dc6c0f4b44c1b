/*
 * Helpers for the stamping tests: they build expected stamp lines and file times, set and read a
 * file's facts, and carry one StampLog call through to the end of its swap. RunStamp fills the
 * caller's StampRun in order: the stamp's result, then what the second reader gives, then the
 * swap's status.
 */
#include "support/stamp_board.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "log/stamp/stamp.h"
#include "support/instant_swap_system.h"

std::string StampLineOf(std::string_view time_text, std::string_view date_text) {
  std::string line = ">>> This callers log was started at ";
  line += time_text;
  line += " on ";
  line += date_text;
  line += ". <<< *CALLSUMS* v2.6 \r\n";
  return line;
}

timespec LocalMoment(int year, int month, int day, int hour, int minute, int second,
                     long nanoseconds) {
  struct tm parts {};
  // A tm counts years from 1900 and months from 0, so January 1995 goes in as 95 and 0.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies at that moment.
  parts.tm_isdst = -1;
  return timespec{mktime(&parts), nanoseconds};
}

void SetFileTime(const std::string& path, const timespec& modified) {
  const timespec times[2] = {modified, modified};
  // A symbolic link gets the time itself, not its target, matching the lstat in FileFacts.
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

struct stat FileFacts(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) info = {};
  return info;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

void RunStamp(FileSystem& files, const std::string& log_path, StampRun& run, SwapMode mode,
              SwapSystem* system) {
  InstantSwapSystem instant;
  LogSwap swap;
  swap.System = system != nullptr ? system : &instant;
  swap.AtOnce = mode == SwapMode::AtOnce;
  run.Result = StampLog(files, run.Display, log_path.c_str(), run.Missing, &swap);
  run.ReadBeside = swap.Readers[1] >= 0;
  if (run.ReadBeside) {
    char buffer[65536];
    ssize_t got = 0;
    // At its own offset, as the count reads: the reader shares the writer's.
    while ((got = pread(swap.Readers[1], buffer, sizeof buffer,
                        static_cast<off_t>(run.ReadBack.size()))) > 0) {
      run.ReadBack.append(buffer, static_cast<size_t>(got));
    }
  }
  // Runs even after a failed stamp; its status replaces only a good result, so the first failure
  // is kept.
  const Status swapped = FinishLogSwap(swap);
  if (run.Result.Ok()) run.Result = swapped;
}
