#pragma once

#include <pthread.h>

#include "log/tally.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "platform/text_reader.h"

/// More workers than this gain nothing: the main thread's share of a line
/// then costs as much as theirs.
constexpr int kMaxCountWorkers = 4;

/// One thread that searches lines of the caller log for their keywords.
struct CountWorker {
  int Index = 0;  // takes the lines whose 0-based number leaves this when divided by Count
  int Count = 0;
  TextReader Reader;
  Tally Counts;
  Status Result;
  bool Running = false;
  pthread_t Thread{};
};

/// The keyword search of a big log, shared out over threads while the main
/// thread counts and shows the lines: each worker reads the whole log
/// through a reader of its own, by the same reading rules, so that all see
/// the same lines, and worker k of n searches lines k, k + n, k + 2n and so
/// on. The sums are those of one thread doing it all.
struct CountWorkers {
  CountWorker Workers[kMaxCountWorkers];
  int Count = 0;  // of those started
};

/// Opens `log_path` for each of `count` workers (1 to kMaxCountWorkers) and
/// starts them, when it is the file that `caller_log` reads, opened and not
/// yet read. False, with nothing left open or running, when any of that
/// cannot be done: the main thread then searches the lines itself.
bool StartCountWorkers(FileSystem& files, const char* log_path, const TextReader& caller_log,
                       int count, CountWorkers& workers);

/// How many workers pay on this machine: one processor stays with the main
/// thread, and a single processor is best left to it alone (0).
int CountWorkersWorthStarting(int processors);

/// Waits for the workers and adds the keyword fields they counted to
/// `tally`. Gives the first failure of their reads. Does nothing for
/// workers that were not started.
[[nodiscard]] Status FinishCountWorkers(CountWorkers& workers, Tally& tally);
