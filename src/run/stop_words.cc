/*
 * Puts into one line what a stop signal interrupted and what the run leaves on disk. The words
 * come from the signal, from the phase recorded in RunState, and from a look at the log's helper
 * files and the output's path at the time of the call. The log's part therefore holds only once no
 * swap is still changing those files. Which outputs are done is not recorded anywhere: it follows
 * from the order of the RunPhase values.
 */
#include "run/stop_words.h"

#include <signal.h>
#include <sys/stat.h>

#include "bulletin/output_descriptors.h"
#include "log/stamp/log_files.h"
#include "platform/signals.h"
#include "run/run.h"
#include "run/shown_safely.h"

namespace {

std::string SignalWords(int number, bool from_terminal) {
  switch (number) {
    case SIGINT: return from_terminal ? "the break key (Ctrl-C)" : "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return from_terminal ? "SIGHUP (the terminal hung up)" : "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a stop signal";
  }
}

// A stop can come before the run has set the log's name; the default name stands in then.
std::string LogName(const RunState& state) {
  return ShownSafely(state.Names.Log.empty() ? "callers.log" : state.Names.Log);
}

// One output of the run: its words and the path its writer took.
struct Output {
  const char* What;
  // Unescaped, so it can be passed to stat; what is shown goes through ShownSafely. Empty stands
  // for standard output, or for an output not asked for.
  std::string Path;
};

// Any phase not named here falls to the JSON figures, so callers must pass a writing phase only.
Output OutputOf(const RunState& state, RunPhase phase) {
  switch (phase) {
    case RunPhase::WritingPlain: return {"the plain bulletin", state.PlainBulletin.Path};
    case RunPhase::WritingAnsi: return {"the ANSI bulletin", state.AnsiBulletin.Path};
    case RunPhase::WritingWebPage: return {"the web page", state.Names.WebPage};
    default: return {"the JSON figures", state.Names.Json};
  }
}

// Relies on RunPhase listing every writing phase after all the others.
bool IsWriting(RunPhase phase) { return phase >= RunPhase::WritingPlain; }

std::string PhaseWords(const RunState& state) {
  switch (state.Phase) {
    case RunPhase::ReadingConfig: return "while reading " + ShownSafely(state.Names.Config);
    case RunPhase::WaitingForBoard: return "while waiting for another run's lock on the board";
    case RunPhase::Stamping:
      return state.CopyBegun ? "during the first run's copy of " + LogName(state)
                             : "while reading the stamp of " + LogName(state);
    case RunPhase::Counting: return "while counting " + LogName(state);
    case RunPhase::FinishingSwap:
      return "while putting the stamped " + LogName(state) + " in place";
    default: break;
  }
  // Only the writing phases get here, as OutputOf needs.
  const Output output = OutputOf(state, state.Phase);
  return "while writing " + std::string(output.What) + " " +
         (output.Path.empty() ? "to standard output" : ShownSafely(output.Path));
}

// Whether `name`, a helper file of the log's rewrite, stands beside it.
bool LeftBesideLog(const RunState& state, std::string LogFiles::*name) {
  // `names` is read only after FindLogFiles has succeeded; a lookup that fails counts as no file,
  // and the line then doesn't mention one.
  LogFiles names;
  struct stat st {};
  return !state.Names.Log.empty() && FindLogFiles(*state.Files, state.Names.Log, names).Ok() &&
         state.Files->StatLink((names.*name).c_str(), &st) == 0;
}

std::string LogLeft(const RunState& state) {
  std::string words = LogName(state) + (state.StampInPlace ? " stamped" : " as it was");
  if (LeftBesideLog(state, &LogFiles::Backup)) words += ", callers.bak kept for the next run";
  // A stop frees a large new log's blocks for a bounded time only.
  if (LeftBesideLog(state, &LogFiles::Temporary)) {
    words += ", callers.tmp left for the next run to remove";
  }
  return words;
}

// A stream or standard output keeps what reached it; a file keeps the old text.
std::string UnfinishedLeft(const Output& output) {
  struct stat st {};
  // The path is tested for being empty before it is used as a name. If stat fails, as for a
  // bulletin that doesn't exist yet, the output counts as a file.
  const bool stream = output.Path.empty() || InheritedDescriptor(output.Path) >= 0 ||
                      (stat(output.Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
  if (stream) {
    return std::string(output.What) + " cut short on " +
           (output.Path.empty() ? "standard output" : ShownSafely(output.Path));
  }
  return std::string(output.What) + " " + ShownSafely(output.Path) + " as it was";
}

std::string OutputsLeft(const RunState& state) {
  if (!IsWriting(state.Phase)) return "no bulletin written";
  std::string words;
  // Every phase before the current one has finished its output: a stop in WritingPlain lists none
  // as written.
  for (RunPhase done = RunPhase::WritingPlain; done < state.Phase;
       done = static_cast<RunPhase>(static_cast<int>(done) + 1)) {
    const Output output = OutputOf(state, done);
    // An empty path alone could mean standard output; only when the option's own string is empty
    // too was the page or the JSON not requested.
    if (done >= RunPhase::WritingWebPage && output.Path.empty() &&
        (done == RunPhase::WritingWebPage ? state.WebPagePath : state.JsonPath).empty()) {
      continue;  // not asked for
    }
    words += std::string(output.What) + " written, ";
  }
  return words + UnfinishedLeft(OutputOf(state, state.Phase));
}

}  // namespace

// For SIGTERM during the count, with no helper files about and no new stamp: "callsums: stopped by
// SIGTERM while counting callers.log; it left callers.log as it was, no bulletin written".
std::string DescribeStop(const RunState& state) {
  return "callsums: stopped by " + SignalWords(StopSignalNumber(), StopCameFromTerminal()) +
         " " + PhaseWords(state) + "; it left " + LogLeft(state) + ", " +
         OutputsLeft(state) + "\n";
}
