#include "run/run.h"

#include <sys/stat.h>

#include <string>

#include "bulletin/ansi_bulletin.h"
#include "bulletin/bulletin_file.h"
#include "bulletin/output_descriptors.h"
#include "bulletin/plain_bulletin.h"
#include "log/count/classifier.h"
#include "log/copy_count.h"
#include "log/count/log_count.h"
#include "log/stamp/stamp.h"
#include "platform/board_files.h"
#include "platform/processors.h"
#include "platform/signals.h"
#include "run/banner.h"
#include "run/board_guards.h"
#include "run/board_wait.h"
#include "run/bulletin_paths.h"
#include "run/command_line.h"
#include "run/shown_safely.h"
#include "web/web_files.h"

namespace {

constexpr int kStatusWindowTop = 7;
constexpr int kStatusWindowBottom = 24;
constexpr int kFirstWebFileRow = 5;  // the row after the ANSI bulletin's

RunOutcome Failed(const Status& status) { return RunOutcome{status.ErrorNumber, status}; }

// The file of --html or --json as the writers take it: `-` is standard
// output, which an empty path selects.
std::string OutputFile(const std::string& option_file) {
  return option_file == kStandardOutputName ? "" : option_file;
}

// The file of --html or --json as the board's guards check it: `-` as the
// file that standard output was given on.
std::string CheckedFile(const std::string& option_file) {
  return option_file == kStandardOutputName ? std::string(CheckedStandardOutput()) : option_file;
}

// Whether a bulletin of the configuration goes to standard output: its
// empty path or CON, or a path that reaches it (/dev/stdout, the file that
// standard output was given on).
bool BulletinOnStandardOutput(const HostPath& bulletin) {
  return bulletin.Target == PathTarget::StandardOutput ||
         (bulletin.Target == PathTarget::File && ReachesStandardOutput(bulletin.Path));
}

// The words of a usage error when an option's file goes to standard output
// where a bulletin of the configuration or the other option goes too; empty
// when not. Two options on it by name are refused with the command line
// already; here they are found by the file standard output was given on.
std::string TwoOnStandardOutput(const RunState& state) {
  const bool page = !state.WebPagePath.empty() && ReachesStandardOutput(OutputFile(state.WebPagePath));
  const bool json = !state.JsonPath.empty() && ReachesStandardOutput(OutputFile(state.JsonPath));
  const char* ending = " would both go to standard output, which takes one; see callsums --help\n";
  if (page && json) {
    return "callsums: --html " + ShownSafely(state.WebPagePath) + " and --json " +
           ShownSafely(state.JsonPath) + ending;
  }
  if (!page && !json) return "";
  const char* bulletin = BulletinOnStandardOutput(state.PlainBulletin)  ? "plain"
                         : BulletinOnStandardOutput(state.AnsiBulletin) ? "ANSI"
                                                                        : nullptr;
  if (bulletin == nullptr) return "";
  const std::string option = page ? "--html " + ShownSafely(state.WebPagePath)
                                  : "--json " + ShownSafely(state.JsonPath);
  return "callsums: " + option + " and the " + bulletin + " bulletin of " +
         ShownSafely(state.Names.Config) + ending;
}

// A step that a stop ended early: the break path, as the console takes it.
RunOutcome StoppedOrFailed(RunState& state, const Status& status) {
  if (!IsStopped(status)) return Failed(status);
  StopNowIfPending();
  return OutcomeOfBreak(state);
}

void ShowCountProgress(void* console, int64_t lines_read) {
  ShowLinesRead(*static_cast<Console*>(console), lines_read);
}

// The one count, through the descriptor that the caller log was opened on
// (where the first run's copy could not count it, the new log before its
// swap is done), on one thread per processor or as CALLSUMS_THREADS says.
Status CountLog(RunState& state) {
  // The first run counted the new log as its copy wrote it.
  if (TakeCountOfCopy(state.Swap, state.Counts, state.Series)) {
    ShowLinesRead(*state.Display, state.Counts.LinesRead);
    return Success();
  }
  TextReader& log = state.CallerLog;
  struct stat st {};
  const uint64_t size = state.Files->StatOpen(log.Fd, &st) == 0 && S_ISREG(st.st_mode)
                            ? static_cast<uint64_t>(st.st_size)
                            : 0;
  CountSetup setup;
  setup.Threads = CountThreadsFor(size, ProcessorsAvailable(), WantedCountThreads());
  const int64_t lines_before = state.Counts.LinesRead;
  const Status status =
      CountLogInPieces(*state.Files, log.Fd, log.Site + 1, setup, state.Counts, state.Series,
                       ShowCountProgress, state.Display, state.CountStopped);
  if (status.Ok() && !state.CountStopped && state.Counts.LinesRead != lines_before) {
    ShowLinesRead(*state.Display, state.Counts.LinesRead);
  }
  return status;
}

Status OpenAndCountLog(RunState& state, const std::string& log_path) {
  if (Status status = OpenLogForCounting(*state.Files, log_path.c_str(), *state.Display,
                                         state.CallerLog, state.Period, state.Swap);
      !status.Ok()) {
    return status;
  }
  SetEndDateFromClock(state.Now(), state.Period);
  WriteText(*state.Display, "Processing Line: ");
  return CountLog(state);
}

// The web page and the JSON, each on its own status row after the bulletins'.
Status WriteWebFiles(RunState& state) {
  if (state.WebPagePath.empty() && state.JsonPath.empty()) return Success();
  RunStatistics statistics;
  statistics.BbsName = state.Config.BbsName;
  statistics.Period = &state.Period;
  statistics.Counts = &state.Counts;
  statistics.Series = &state.Series;
  statistics.Colours = &state.Colours;
  statistics.RunTime = state.Now();
  statistics.UtcOffsetSeconds = UtcOffsetSecondsAt(statistics.RunTime);
  int row = kFirstWebFileRow;
  if (!state.WebPagePath.empty()) {
    state.Phase = RunPhase::WritingWebPage;
    if (Status status = WriteWebPage(*state.Files, *state.Display, OutputFile(state.WebPagePath),
                                     row++, statistics);
        !status.Ok()) {
      return status;
    }
  }
  if (state.JsonPath.empty()) return Success();
  state.Phase = RunPhase::WritingJson;
  return WriteStatisticsJson(*state.Files, *state.Display, OutputFile(state.JsonPath), row,
                             statistics);
}

}  // namespace

RunOutcome RunCallsums(RunState& state) {
  Console& console = *state.Display;
  FileSystem& files = *state.Files;
  ClearScreen(console);
  ShowBanner(console);
  SetWindow(console, 1, kStatusWindowTop, kScreenColumns, kStatusWindowBottom);

  bool missing = false;
  Status stop;
  const std::string config_path = FindBoardFile(kConfigFileName);
  state.Names.Config = config_path;
  // Every counter starts at zero, then the configuration is read.
  state.Counts = Tally{};
  state.LabelColourCount = 0;
  if (Status status =
          LoadRunConfig(files, config_path.c_str(), console, state.Config, missing, &stop);
      !status.Ok()) {
    return Failed(status);
  }
  if (missing) return RunOutcome{0, {}, stop};
  // Until they are resolved, a failure names the paths as configured.
  state.Names.PlainBulletin = state.Config.PlainBulletinPath;
  state.Names.AnsiBulletin = state.Config.AnsiBulletinPath;
  if (Status status = ResolveBulletinPaths(files, console, DrivesOfThisRun(), state.Config,
                                           state.PlainBulletin, state.AnsiBulletin);
      !status.Ok()) {
    return Failed(status);
  }
  state.Names.PlainBulletin = state.PlainBulletin.Path;
  state.Names.AnsiBulletin = state.AnsiBulletin.Path;
  state.Names.WebPage = OutputFile(state.WebPagePath);
  state.Names.Json = OutputFile(state.JsonPath);
  // Two outputs on standard output would run together there.
  if (const std::string refusal = TwoOnStandardOutput(state); !refusal.empty()) {
    return RunOutcome{kUsageExitCode, {}, {}, refusal};
  }
  // One run at a time on a board, from before the log is touched until the
  // last bulletin is in place.
  BoardLock lock;
  state.Phase = RunPhase::WaitingForBoard;
  if (Status status = WaitForBoard(console, state.BoardWaitMilliseconds, lock,
                                   state.BoardWaitedMilliseconds, state.Names.LockHolder);
      !status.Ok()) {
    return Failed(status);
  }

  const std::string log_path = FindBoardFile(kCallerLogName);
  state.Names.Log = log_path;
  // Before anything is written: a bulletin never lands on a board file or
  // goes through a link planted for root.
  if (Status status = CheckBulletinPaths(files, config_path, log_path, state.PlainBulletin.Path,
                                         state.AnsiBulletin.Path, state.Names.Clash);
      !status.Ok()) {
    return Failed(status);
  }
  if (Status status = CheckWebFilePaths(files, config_path, log_path, state.PlainBulletin.Path,
                                        state.AnsiBulletin.Path, CheckedFile(state.WebPagePath),
                                        CheckedFile(state.JsonPath), state.Names.Clash);
      !status.Ok()) {
    return Failed(status);
  }
  state.Phase = RunPhase::Stamping;
  CountBesideCopy(state.Swap);
  if (Status status = StampLog(files, console, log_path.c_str(), missing, &state.Swap, &stop,
                               &state.StampWritten, &state.LeftoversSaid, &state.CopyBegun);
      !status.Ok()) {
    return StoppedOrFailed(state, status);
  }
  if (missing) return RunOutcome{0, {}, stop};
  state.Phase = RunPhase::Counting;
  const Status counted = OpenAndCountLog(state, log_path);
  // A stop request cut the count short: the break is taken here.
  if (state.CountStopped) {
    CheckBreak(console);
    return OutcomeOfBreak(state);
  }
  // The bulletins wait for the stamp: until the swap is done the log on disk
  // may still be the old one.
  state.Phase = RunPhase::FinishingSwap;
  if (Status status = FinishLogSwap(state.Swap); !status.Ok()) {
    return StoppedOrFailed(state, status);
  }
  state.StampInPlace = !state.StampWritten.empty();
  if (!counted.Ok()) return Failed(counted);
  ApplyTotalCallsRule(state.Counts);
  SeedFromTimeOfDay(state.Random, state.Now());
  EndLine(console);

  const RunConfig& config = state.Config;
  state.Phase = RunPhase::WritingPlain;
  if (Status status = WritePlainBulletin(files, console, state.PlainBulletin.Path, config.BbsName,
                                         state.Period, state.Counts);
      !status.Ok()) {
    return Failed(status);
  }
  state.Phase = RunPhase::WritingAnsi;
  if (Status status =
          WriteAnsiBulletin(files, console, state.AnsiBulletin.Path, config.BbsName, state.Period,
                            state.Counts, state.Random, state.LabelColourCount, &state.Colours);
      !status.Ok()) {
    return Failed(status);
  }
  if (Status status = WriteWebFiles(state); !status.Ok()) return Failed(status);
  EndLine(console);
  WriteText(console, "CALLSUMS Finished, Have a Nice Day!!");
  EndLine(console);
  // A failure to close the log at the very end is dropped: the run is complete.
  (void)CloseTextReader(state.CallerLog);
  return {};
}

RunOutcome OutcomeOfBreak(RunState& state) {
  DropUnfinishedBulletin(*state.Files);
  // A swap that the stop ended early left the old log as it was, or the
  // new one in place with callers.bak kept for the next run.
  const Status swapped = FinishLogSwap(state.Swap);
  if (!swapped.Ok() && !IsStopped(swapped)) return Failed(swapped);
  state.StampInPlace = !state.StampWritten.empty() &&
                       (state.Swap.Log == nullptr || NewLogInPlace(state.Swap));
  return RunOutcome{kBreakExitCode, {}};
}
