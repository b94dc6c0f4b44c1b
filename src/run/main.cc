#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/terminal.h"
#include "console/transcript.h"
#include "platform/signals.h"
#include "run/failure_report.h"
#include "run/run.h"

namespace {

Console g_console;
RunState g_state;

void WriteAllTo(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

// Leaves the final screen behind: on the terminal, or as text on standard
// error when there is none or it stopped taking output during the run.
void FinishConsole() {
  bool on_terminal = false;
  if (g_console.Terminal != nullptr) {
    on_terminal = CloseTerminalDisplay(g_console.Terminal);
    g_console.Terminal = nullptr;
  }
  if (!on_terminal) WriteAllTo(STDERR_FILENO, RenderTranscript(g_console.Buffer));
}

// The final screen, then the failure report when the run failed.
int Finish(const RunOutcome& outcome) {
  FinishConsole();
  if (!outcome.Failure.Ok()) WriteAllTo(STDOUT_FILENO, FormatFailureReport(outcome.Failure));
  return outcome.ExitCode;
}

[[noreturn]] void EndOnBreak(Console&) { std::_Exit(Finish(OutcomeOfBreak(g_state))); }

}  // namespace

int main() {
  InstallBreakHandler();
  IgnoreFileSizeSignal();
  g_console.Terminal = OpenTerminalDisplay(g_console.Buffer);
  g_console.OnBreak = EndOnBreak;
  g_state.Files = &RealFileSystem();
  g_state.Display = &g_console;
  return Finish(RunCallsums(g_state));
}
