/*
 * Spreads the keyword search of a log over threads that each walk the whole file but search only
 * their share of its lines. StartCountWorkers opens and checks a reader for each worker before it
 * starts any thread, and FinishCountWorkers joins them and adds up their counts. A worker writes
 * only to its own CountWorker, so no lock is needed, but its Counts and Result may be read only
 * after the join. The CountWorkers must stay in place until then.
 */
#include "log/count_workers.h"

#include <signal.h>

#include "log/classifier.h"
#include "log/keyword_rules.h"
#include "log/log_sites.h"

namespace {

Status CountWorkerLines(CountWorker& worker) {
  int turn = 0;
  for (;;) {
    bool at_end = false;
    if (Status status = AtTextEnd(worker.Reader, at_end); !status.Ok()) return status;
    if (at_end) return Success();
    const Status status = turn == worker.Index ? CountNextLineKeyword(worker.Reader, worker.Counts)
                                               : SkipLine(worker.Reader);
    if (!status.Ok()) return status;
    turn = turn + 1 == worker.Count ? 0 : turn + 1;
  }
}

void* RunCountWorker(void* argument) {
  CountWorker& worker = *static_cast<CountWorker*>(argument);
  worker.Result = CountWorkerLines(worker);
  return nullptr;
}

// Every keyword field once, though several rules share some fields.
void AddKeywordCounts(const Tally& from, Tally& to) {
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const TallyField field = KeywordRules[rule].Field;
    bool seen = false;
    // A field shared by two rules and holding 5 would otherwise be added as 10.
    for (int earlier = 0; earlier < rule; ++earlier) seen |= KeywordRules[earlier].Field == field;
    if (!seen) to.*field += from.*field;
  }
}

void StopWorkers(CountWorkers& workers) {
  workers.Count = 0;
  for (CountWorker& worker : workers.Workers) {
    // The join comes before the close, since a running thread still uses its reader.
    if (worker.Running) pthread_join(worker.Thread, nullptr);
    worker.Running = false;
    if (IsOpen(worker.Reader)) (void)CloseTextReader(worker.Reader);
  }
}

// The workers take no signals: the break key and the others reach the main
// thread, which ends the program without waiting for them.
bool StartThreads(CountWorkers& workers, int count) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // New threads inherit the mask, so it is set before they are created and put back afterwards.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = true;
  for (int index = 0; index < count; ++index) {
    CountWorker& worker = workers.Workers[index];
    worker.Running = pthread_create(&worker.Thread, nullptr, RunCountWorker, &worker) == 0;
    started = started && worker.Running;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

}  // namespace

int CountWorkersWorthStarting(int processors) {
  if (processors < 2) return 0;
  return processors - 1 < kMaxCountWorkers ? processors - 1 : kMaxCountWorkers;
}

bool StartCountWorkers(FileSystem& files, const char* log_path, const TextReader& caller_log,
                       int count, CountWorkers& workers) {
  if (count < 1 || count > kMaxCountWorkers) return false;
  struct stat counted {};
  // Workers read from the start: so must the count.
  if (!IsOpen(caller_log) || caller_log.BufferOffset != 0 || caller_log.RawStop != 0) return false;
  if (files.StatOpen(caller_log.Fd, &counted) < 0) return false;
  workers.Count = count;
  for (int index = 0; index < count; ++index) {
    CountWorker& worker = workers.Workers[index];
    worker.Index = index;
    worker.Count = count;
    worker.Counts = {};
    worker.Result = Success();
    struct stat opened {};
    // The path may by now name another file, so each reopened log is compared with the one being
    // counted.
    if (!OpenTextReader(files, log_path, kSiteCountingReopen, worker.Reader).Ok() ||
        files.StatOpen(worker.Reader.Fd, &opened) < 0 || !SameFile(opened, counted)) {
      StopWorkers(workers);
      return false;
    }
  }
  if (!StartThreads(workers, count)) {
    StopWorkers(workers);
    return false;
  }
  return true;
}

Status FinishCountWorkers(CountWorkers& workers, Tally& tally) {
  Status first_failure;
  for (CountWorker& worker : workers.Workers) {
    if (!worker.Running) continue;
    pthread_join(worker.Thread, nullptr);
    worker.Running = false;
    // First means lowest Index, not earliest in time. Counts are added even from a worker that
    // failed.
    if (first_failure.Ok()) first_failure = worker.Result;
    AddKeywordCounts(worker.Counts, tally);
  }
  StopWorkers(workers);
  return first_failure;
}
