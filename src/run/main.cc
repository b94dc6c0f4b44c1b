#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bulletin/bulletin_file.h"
#include "bulletin/output_descriptors.h"
#include "console/terminal.h"
#include "console/transcript.h"
#include "log/count/log_count.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "platform/whole_write.h"
#include "run/command_line.h"
#include "run/failure_report.h"
#include "run/run.h"
#include "run/run_heading.h"
#include "run/shown_safely.h"

namespace {

// The run's console and state live in main; the break path reaches them here.
Console* g_console = nullptr;
RunState* g_state = nullptr;
std::string g_heading;  // the transcript's first line, taken when the run starts

// 0, or the errno of the write that failed; a pipe that takes nothing for
// the stall bound fails it too, so the program always comes to its end.
int WriteAllTo(int fd, const std::string& bytes) {
  return WriteWholeWithin(fd, bytes.data(), bytes.size(), kOutputStallMilliseconds);
}

// An answer that did not reach standard output (a full disk, a closed
// descriptor) is no success: said on standard error, its error number the exit code.
int Answer(const std::string& text) {
  const int os_error = WriteAllTo(STDOUT_FILENO, text);
  if (os_error == 0) return 0;
  (void)WriteAllTo(STDERR_FILENO, std::string("callsums: cannot write to standard output: ") +
                                      std::strerror(os_error) + "\n");
  return ErrorNumberFromOs(os_error);
}

// True when a short write to `fd` would not wait: a pipe whose reader
// stopped reading would hold the report, and the run, for ever.
bool HasRoom(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  return poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
}

// The transcript's lines for each file written in place for want of a new
// one: a failure while it was written would have left it cut.
std::string DescribeFilesInPlace() {
  std::string lines;
  for (const InPlaceWrite& write : FilesWrittenInPlace()) {
    lines += "callsums: " + ShownSafely(write.Path) + " was written in place: " + write.Reason +
             "\n";
  }
  return lines;
}

// Leaves the final screen behind: on the terminal, with `words` on its last
// row, or as text on standard error, heading first and `words` last, when
// there is none or it stopped taking output during the run.
void FinishConsole(const std::string& words) {
  bool on_terminal = false;
  if (g_console->Terminal != nullptr) {
    Cell (&last_row)[kScreenColumns] = g_console->Buffer.Cells[kScreenRows - 1];
    Cell row_before[kScreenColumns];
    std::copy(std::begin(last_row), std::end(last_row), row_before);
    if (!words.empty()) ShowOnLastRow(*g_console, words);
    on_terminal = CloseTerminalDisplay(g_console->Terminal);
    g_console->Terminal = nullptr;
    // The words follow the transcript whole: not on its last row as well.
    if (!on_terminal) std::copy(std::begin(row_before), std::end(row_before), last_row);
  }
  if (!on_terminal) {
    (void)WriteAllTo(STDERR_FILENO, g_heading + DescribeBoardWait(g_state->BoardWaitedMilliseconds) +
                                        DescribeStamp(*g_state) + DescribeLogSwap(g_state->Swap) +
                                        DescribeFilesInPlace() +
                                        RenderTranscript(g_console->Buffer) + words);
  }
}

// The final screen, then the failure report when the run failed.
int Finish(const RunOutcome& outcome) {
  FinishConsole(WordsForOutcome(outcome, *g_state));
  if (!outcome.Failure.Ok()) {
    const std::string report = FormatFailureReport(outcome.Failure);
    // Standard output may be what failed (a closed pipe, or one whose reader
    // stopped reading): then the report follows the words on standard error.
    if (!HasRoom(STDOUT_FILENO) || WriteAllTo(STDOUT_FILENO, report) != 0) {
      (void)WriteAllTo(STDERR_FILENO, report);
    }
  }
  return outcome.ExitCode;
}

[[noreturn]] void EndOnBreak(Console&) { std::_Exit(Finish(OutcomeOfBreak(*g_state))); }

// A stop that comes where the run shows nothing for long (a line that never
// ends, a read that waits) takes the break path from there.
void StopFromRead() { CheckBreak(*g_console); }

// The options print and end the program before any board file is touched.
int AnswerCommandLine(const CommandLine& line) {
  switch (line.Action) {
    case CommandLineAction::ShowHelp: return Answer(HelpText());
    case CommandLineAction::ShowVersion: return Answer(VersionLine());
    case CommandLineAction::UsageError:
      (void)WriteAllTo(STDERR_FILENO, UsageErrorLine(line));
      return kUsageExitCode;
    case CommandLineAction::Run: break;
  }
  return 0;
}

// A CALLSUMS_THREADS that is set must be a number the count can take, or
// the run would go on with another than the sysop meant.
bool ThreadsSettingIsUsable() {
  const char* setting = getenv("CALLSUMS_THREADS");
  int threads = 0;
  if (setting == nullptr || ReadCountThreadsSetting(setting, threads)) return true;
  (void)WriteAllTo(STDERR_FILENO, "callsums: CALLSUMS_THREADS='" + ShownSafely(setting) +
                                      "' is not a whole number from 1 to 16; see callsums --help\n");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the program opens a file of its own.
  NoteInheritedDescriptors();
  const CommandLine line = ReadCommandLine(argc, argv);
  if (line.Action != CommandLineAction::Run) {
    // A closed pipe fails the answer's write, which is then said in words,
    // as a run's output to one is.
    signal(SIGPIPE, SIG_IGN);
    return AnswerCommandLine(line);
  }
  if (!ThreadsSettingIsUsable()) return kUsageExitCode;
  Console console;
  RunState state;
  g_console = &console;
  g_state = &state;
  g_state->WebPagePath = line.WebPagePath;
  g_state->JsonPath = line.JsonPath;
  g_heading = RunHeading(LocalNow());
  InstallBreakHandler();
  IgnoreFileSizeSignal();
  g_console->Terminal = OpenTerminalDisplay(g_console->Buffer);
  g_console->OnBreak = EndOnBreak;
  SetStopAction(StopFromRead);
  g_state->Files = &RealFileSystem();
  g_state->Display = g_console;
  return Finish(RunCallsums(*g_state));
}
