#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "log/stamp/swap_system.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "support/board_dir.h"

/// The StampLine with its CR LF, as a rewritten log begins.
std::string StampLineOf(std::string_view time_text, std::string_view date_text);

/// A moment given as local calendar values, as file times are shown.
timespec LocalMoment(int year, int month, int day, int hour, int minute, int second,
                     long nanoseconds = 0);

void SetFileTime(const std::string& path, const timespec& modified);

/// lstat of `path`; a zeroed record when it does not exist.
struct stat FileFacts(const std::string& path);

bool SameTime(const timespec& a, const timespec& b);

/// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

/// One call of StampLog on a log in a board directory, with a fresh console.
struct StampRun {
  Status Result;
  bool Missing = false;
  Console Display;
  /// With the swap beside the reading: what its second reader read of the
  /// new log while the swap went on, and whether there was one.
  bool ReadBeside = false;
  std::string ReadBack;
};

/// How the rewrite's swap runs: at once, or on its own thread while the new
/// log is read, as the program runs it.
enum class SwapMode { AtOnce, BesideReading };

/// Stamps `log_path` through `files`; the result includes the swap's. The
/// swap runs on `system`, by default an InstantSwapSystem of its own: no
/// sleep, no look in /proc, no file leases.
void RunStamp(FileSystem& files, const std::string& log_path, StampRun& run,
              SwapMode mode = SwapMode::AtOnce, SwapSystem* system = nullptr);
