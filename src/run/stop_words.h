#pragma once

#include <string>

/// Where the run is, for the words of a stop: each step of the run in turn.
enum class RunPhase {
  ReadingConfig,   // callsums.cfg, and the bulletins' paths from it
  WaitingForBoard, // for another run's lock on the board
  Stamping,        // the log's stamp: on a first run, its copy and swap
  Counting,        // the count, beside a first run's swap
  FinishingSwap,   // the wait for a first run's swap after the count
  WritingPlain,
  WritingAnsi,
  WritingWebPage,
  WritingJson,
};

struct RunState;

/// The line, LF ended, that says a stop signal ended the run: which signal
/// (or the break key), in which step, and what it left, as in
/// "callsums: stopped by SIGTERM while counting callers.log; it left
/// callers.log as it was, no bulletin written". The exit code stays 255.
std::string DescribeStop(const RunState& state);
