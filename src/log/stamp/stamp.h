#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"
#include "log/stamp/stamp_rewrite.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/status.h"

constexpr std::string_view kStampMarker = ">>> This";
constexpr size_t kStampLineLength = 78;
/// How much of a line the marker test and the call search look at.
constexpr size_t kLogLineCapacity = 255;

/// Makes sure the first line of the caller log at `log_path` holds the stamp
/// marker, rewriting the log once when it does not: the StampLine first,
/// then every line of the old log whole, then any bytes from a byte 26 on.
/// At every instant the log is the complete old log or the complete new one.
/// When the log cannot be opened, shows the two halting lines with the bell
/// and sets `missing`; the run then ends with exit code 0. `open_failure`,
/// when given, receives why the open failed. A log that the rewrite would
/// harm more than itself is refused before anything is written
/// (CheckLogMayBeRewritten).
///
/// Given a `swap`, a rewrite may return while the new log is still being put
/// on disk and swapped in, with readers open on it for the counting;
/// FinishLogSwap(*swap) waits for that and gives its result.
/// `stamp_written`, when given, receives the stamp line once it is written;
/// `leftovers_said` what the run said of a callers.bak that an earlier run
/// kept, since the screen's window is cleared before the count;
/// `copy_begun` is set once the first run's copy begins.
/// A stop requested during the rewrite (StopRequested) ends it early with
/// StoppedStatus: before the swap, the new log dropped and the old one left
/// as it was; after it, as FinishLogSwap tells.
[[nodiscard]] Status StampLog(FileSystem& files, Console& console, const char* log_path,
                              bool& missing, LogSwap* swap = nullptr,
                              Status* open_failure = nullptr,
                              std::string* stamp_written = nullptr,
                              std::string* leftovers_said = nullptr,
                              bool* copy_begun = nullptr);

/// True when `first_line` holds the StampMarker anywhere, letter case and all.
bool HoldsStampMarker(std::string_view first_line);

/// True when `line` holds "called at".
bool IsCallLine(std::string_view line);

/// The 78-character StampLine. Its time and date come from the first
/// "called at" of `call_line` (10 and 22 characters on) or, when the line
/// holds none, from `log_time`. Where a call line ends early, blanks stand in
/// for the missing characters so the date stays at characters 49 to 56; a
/// control byte among the copied characters becomes "?".
std::string BuildStampLine(std::string_view call_line, const CalendarTime& log_time);
