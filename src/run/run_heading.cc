#include "run/run_heading.h"

#include <cerrno>
#include <cstdio>

#include "platform/board_files.h"
#include "platform/cp437.h"
#include "run/command_line.h"
#include "run/shown_safely.h"

namespace {

// The words as the code page 437 screen can show them: letters it has as
// its bytes, any other character beyond ASCII as "?". `text` is valid UTF-8,
// as ShownSafely leaves it.
std::string ScreenBytesOf(const std::string& text) {
  Utf8Scan scan;
  ScanUtf8(scan, text);
  if (ReadsAsCp437(scan)) return Cp437FromUtf8(text, text.size());
  std::string bytes;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      bytes += c;
    } else if (byte >= 0xC0) {
      bytes += '?';  // a character's first byte; the others are dropped
    }
  }
  return bytes;
}

}  // namespace

std::string RunHeading(const CalendarTime& started) {
  const std::string name = VersionName();
  char moment[32];
  std::snprintf(moment, sizeof moment, "%04d-%02d-%02d %02d:%02d:%02d", started.Year, started.Month,
                started.Day, started.Hour, started.Minute, started.Second);
  const std::string folder = CurrentFolder();
  return name + " in " + (folder.empty() ? "(an unknown folder)" : ShownSafely(folder)) + " at " +
         moment + "\n";
}

std::string DescribeStamp(const RunState& state) {
  // A kept callers.bak followed up on a stamped log.
  if (!state.LeftoversSaid.empty()) return "callsums: " + ShownSafely(state.LeftoversSaid) + "\n";
  if (!state.StampInPlace) return "";
  constexpr std::string_view kBefore = ">>> This callers log was ";
  constexpr std::string_view kAfter = ". <<<";
  std::string_view stamp = state.StampWritten;
  if (stamp.starts_with(kBefore)) stamp.remove_prefix(kBefore.size());
  stamp = stamp.substr(0, stamp.find(kAfter));
  // The time and date come from the log's first call: its code page 437 bytes.
  std::string what;
  for (const char c : stamp) AppendCp437AsUtf8(what, static_cast<uint8_t>(c));
  const std::string& log = state.Names.Log;
  const std::string name = log.substr(log.rfind('/') + 1);
  return ShownSafely(name.empty() ? "callers.log" : name) + " stamped: " + ShownSafely(what) +
         "\n";
}

std::string WordsForOutcome(const RunOutcome& outcome, RunState& state) {
  if (!outcome.Refusal.empty()) return outcome.Refusal;
  if (outcome.ExitCode == kBreakExitCode && outcome.Failure.Ok()) return DescribeStop(state);
  if (!outcome.Failure.Ok()) return DescribeFailure(outcome.Failure, state.Names, *state.Files);
  // A missing file is what the message on the screen already says.
  if (!outcome.Stop.Ok() && outcome.Stop.OsError != ENOENT) {
    return DescribeFailure(outcome.Stop, state.Names, *state.Files);
  }
  return "";
}

void ShowOnLastRow(Console& console, const std::string& words) {
  const ScreenWindow window = console.Buffer.Window;
  const int column = CursorColumnInWindow(console);
  const int row = CursorRowInWindow(console);
  std::string text = ScreenBytesOf(words.substr(0, words.find('\n')));
  // Short of the last column, whose cell would move the cursor past the
  // screen's end and scroll the row away.
  if (text.size() >= static_cast<size_t>(kScreenColumns)) text.resize(kScreenColumns - 1);
  SetWindow(console, 1, kScreenRows, kScreenColumns, kScreenRows);
  WriteTextAfterRun(console, text);
  SetWindow(console, window.Left, window.Top, window.Right, window.Bottom);
  MoveCursor(console, column, row);
}
