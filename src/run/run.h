#pragma once

#include <cstdint>

#include <string>

#include "bulletin/ansi_bulletin.h"
#include "console/console.h"
#include "log/count/call_series.h"
#include "log/period.h"
#include "log/stamp/stamp_rewrite.h"
#include "log/count/call_series.h"
#include "log/count/tally.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/status.h"
#include "platform/text_reader.h"
#include "run/board_wait.h"
#include "run/config.h"
#include "run/failure_words.h"
#include "run/stop_words.h"

/// The program-wide records of one run.
struct RunState {
  FileSystem* Files = nullptr;
  Console* Display = nullptr;
  CalendarTime (*Now)() = LocalNow;
  RunConfig Config;
  HostPath PlainBulletin;  // where the configured paths lead on this host
  HostPath AnsiBulletin;
  Tally Counts;
  CallSeries Series;  // the calls by day and hour, counted with Counts
  bool CountStopped = false;  // a stop request ended the count early
  ReportPeriod Period;
  RandomGenerator Random;
  uint8_t LabelColourCount = 0;
  TextReader CallerLog;
  LogSwap Swap;  // the first run's log swap, which goes on beside the counting
  RunFileNames Names;  // the files as used, to put a failure in words
  std::string WebPagePath;  // --html: a host path as given; empty for no page
  std::string JsonPath;     // --json, likewise
  LabelColours Colours;     // as the ANSI bulletin drew them, for the page
  int BoardWaitMilliseconds = kBoardWaitMilliseconds;  // for another run on the board
  long BoardWaitedMilliseconds = -1;  // how long it waited for one; -1: not at all
  std::string StampWritten;  // the stamp line being put on the log; empty: none
  std::string LeftoversSaid;  // what the run did with a callers.bak kept by an earlier one
  bool StampInPlace = false;  // the log with that stamp is in place
  bool CopyBegun = false;  // a first run's copy of the log has begun
  RunPhase Phase = RunPhase::ReadingConfig;  // the step under way, for the words of a stop
};

/// How a run ended: the exit code, and the failure to report when there is one.
struct RunOutcome {
  int ExitCode = 0;
  Status Failure;
  Status Stop = {};  // why the open failed that made the run stop with its message
  std::string Refusal = {};  // a usage error found once the configuration was read: its line
};

/// The whole run from the banner to the farewell line, in the current directory.
RunOutcome RunCallsums(RunState& state);

constexpr int kBreakExitCode = 255;

/// How a run ends that the break key stopped: once a swap of the log still
/// going on is done, with exit code 255, or with the swap's failure.
RunOutcome OutcomeOfBreak(RunState& state);
