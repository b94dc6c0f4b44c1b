/*
 * Counts a log by cutting it into pieces that threads take in turn, then adds the threads' sums
 * into one tally. CountLogInPieces fills the shared record, gives each worker a buffer and calls
 * RunWorkers, which shows progress on the calling thread until the workers are done. The workers
 * agree on the next piece, the text's end and a failure through the atomics and the lock of
 * SharedCount; their sums are added only after they have ended. If pieces past the text's end were
 * counted, the figures are cleared and the log is counted again with a lower end.
 */
#include "log/count/split_count.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "log/count/keyword_rules.h"
#include "log/count/part_count.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"

namespace {

constexpr size_t kPageBytes = 4096;
// Above every piece number, so an EndPiece or FailedPiece not yet set holds no piece back in a
// plain comparison.
constexpr int64_t kNoPiece = INT64_MAX;

struct SharedCount;

// One counting thread and what it counted.
struct Worker {
  SharedCount* Owner = nullptr;
  PieceBuffer Buffer;
  CountSums Sums;
  std::atomic<uint64_t> Progress{0};
  int64_t LastPiece = -1;  // the highest piece it counted
  bool Stopped = false;
  bool Running = false;
  pthread_t Thread{};
};

struct SharedCount {
  PieceSource Source;
  CountSetup Setup;
  int64_t Pieces = 1;
  CallSeries* Days = nullptr;
  std::atomic<int64_t> NextPiece{0};
  // The first piece whose lines reached the end of the text, and the first
  // whose read failed: no later piece counts.
  std::atomic<int64_t> EndPiece{kNoPiece};
  std::atomic<uint64_t> MarkAt{UINT64_MAX};
  std::atomic<int64_t> FailedPiece{kNoPiece};
  Status Failure;  // that of FailedPiece, under Lock
  Worker Workers[kMaxCountThreads];
  int Count = 0;
  pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t Finished = PTHREAD_COND_INITIALIZER;
  int Done = 0;
};

// A failed exchange loads the current value into `now`, so the test is made anew: with 7 stored
// and two threads bringing 5 and 3, 3 is left whichever comes first.
void LowerTo(std::atomic<int64_t>& value, int64_t to) {
  int64_t now = value.load();
  while (to < now && !value.compare_exchange_weak(now, to)) {
  }
}

void LowerTo(std::atomic<uint64_t>& value, uint64_t to) {
  uint64_t now = value.load();
  while (to < now && !value.compare_exchange_weak(now, to)) {
  }
}

// The first piece has a size of its own: with FirstPieceBytes 100 and PieceBytes 50, pieces 0 to 2
// start at 0, 100 and 150.
uint64_t PieceStart(const CountSetup& setup, int64_t piece) {
  if (piece == 0) return 0;
  return setup.FirstPieceBytes + static_cast<uint64_t>(piece - 1) * setup.PieceBytes;
}

// Takes pieces in turn until none is left that can count.
void CountPieces(Worker& worker) {
  SharedCount& count = *worker.Owner;
  for (;;) {
    if (StopPending()) {
      worker.Stopped = true;
      break;
    }
    // Numbers are handed out in rising order, each once, so when a piece turns out to hold the
    // end, the earlier ones have been taken already and none of them is skipped.
    const int64_t piece = count.NextPiece.fetch_add(1);
    if (piece >= count.Pieces || piece > count.EndPiece.load() ||
        piece > count.FailedPiece.load()) {
      break;
    }
    const uint64_t from = PieceStart(count.Setup, piece);
    const uint64_t to = piece + 1 == count.Pieces ? UINT64_MAX : PieceStart(count.Setup, piece + 1);
    PieceEnd end;
    const Status status = CountPiece(count.Source, worker.Buffer, from, to, worker.Sums,
                                     *count.Days, worker.Progress, end);
    // Set before the status is looked at, so a failed piece counts as taken. A worker's numbers
    // only rise, so the latest is its highest.
    worker.LastPiece = piece;
    if (!status.Ok()) {
      pthread_mutex_lock(&count.Lock);
      // Only a lower piece replaces the failure, so the one kept is that of the earliest failed
      // piece, whichever thread fails first.
      if (piece < count.FailedPiece.load()) {
        count.Failure = status;
        count.FailedPiece.store(piece);
      }
      pthread_mutex_unlock(&count.Lock);
      break;
    }
    if (end.Stopped) {
      worker.Stopped = true;
      break;
    }
    if (end.MarkAt != UINT64_MAX) LowerTo(count.MarkAt, end.MarkAt);
    if (end.Mark) LowerTo(count.EndPiece, piece);
  }
  FlushCachedDays(worker.Sums, *count.Days);
}

void* RunWorker(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  CountPieces(worker);
  SharedCount& count = *worker.Owner;
  pthread_mutex_lock(&count.Lock);
  ++count.Done;
  pthread_cond_signal(&count.Finished);
  pthread_mutex_unlock(&count.Lock);
  return nullptr;
}

int64_t LinesSoFar(const SharedCount& count) {
  uint64_t lines = 0;
  for (int index = 0; index < count.Count; ++index) {
    lines += count.Workers[index].Progress.load(std::memory_order_relaxed);
  }
  return static_cast<int64_t>(lines);
}

// The workers take no signals: the break key and the others reach this
// thread, which shows their progress about 60 times a second.
void RunWorkers(SharedCount& count, int64_t lines_before, ShowProgress show, void* context) {
  count.Done = 0;
  int started = 0;
  for (int index = 0; index < count.Count; ++index) {
    Worker& worker = count.Workers[index];
    worker.Running = StartThreadWithoutSignals(worker.Thread, RunWorker, &worker);
    started += worker.Running ? 1 : 0;
  }
  // Where no thread could be had, this one counts.
  if (started == 0) RunWorker(&count.Workers[0]);
  pthread_mutex_lock(&count.Lock);
  // With no thread started, the count has already run on this thread and `started` is 0, so the
  // wait is skipped.
  while (count.Done < started) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 16 * 1000 * 1000;
    // pthread_cond_timedwait wants tv_nsec below one second: 990 ms plus 16 ms becomes the next
    // second and 6 ms.
    if (until.tv_nsec >= 1000 * 1000 * 1000) {
      until.tv_nsec -= 1000 * 1000 * 1000;
      ++until.tv_sec;
    }
    pthread_cond_timedwait(&count.Finished, &count.Lock, &until);
    if (count.Done == started) break;
    // The lock is let go while `show` runs, so a slow display doesn't hold up workers that want to
    // report their end or a failure.
    pthread_mutex_unlock(&count.Lock);
    if (show != nullptr) show(context, lines_before + LinesSoFar(count));
    pthread_mutex_lock(&count.Lock);
  }
  pthread_mutex_unlock(&count.Lock);
  for (int index = 0; index < count.Count; ++index) {
    Worker& worker = count.Workers[index];
    if (worker.Running) pthread_join(worker.Thread, nullptr);
    worker.Running = false;
  }
}

int64_t PiecesOf(const SharedCount& count, uint64_t size) {
  const CountSetup& setup = count.Setup;
  const uint64_t end = std::min(size, count.Source.End);
  if (count.Source.Sequential || end <= setup.FirstPieceBytes) return 1;
  // Rounded up so that a short rest gets a piece of its own: with a first piece of 100, others of
  // 50 and an end of 210, 1 + (110 + 49) / 50 gives 4.
  return 1 + static_cast<int64_t>((end - setup.FirstPieceBytes + setup.PieceBytes - 1) /
                                  setup.PieceBytes);
}

void Restart(SharedCount& count, uint64_t size, CallSeries& series) {
  count.Pieces = PiecesOf(count, size);
  count.NextPiece.store(0);
  count.EndPiece.store(kNoPiece);
  count.MarkAt.store(UINT64_MAX);
  count.FailedPiece.store(kNoPiece);
  count.Failure = Success();
  // The days go into the series while pieces are counted, so without this a second count would add
  // to the first one's. No worker may be running here.
  series = CallSeries{};
  for (int index = 0; index < count.Count; ++index) {
    Worker& worker = count.Workers[index];
    worker.Sums = CountSums{};
    worker.Progress.store(0);
    worker.LastPiece = -1;
    worker.Stopped = false;
  }
}

// True when a piece past the one whose lines reached a byte 26 was counted:
// its figures are not the log's.
bool CountedPastTheEnd(const SharedCount& count) {
  // With no end found this is kNoPiece, which no LastPiece exceeds.
  const int64_t end = count.EndPiece.load();
  for (int index = 0; index < count.Count; ++index) {
    if (count.Workers[index].LastPiece > end) return true;
  }
  return false;
}

// A read failed in a piece whose lines count.
bool FailedBeforeTheEnd(const SharedCount& count) {
  const int64_t failed = count.FailedPiece.load();
  return failed != kNoPiece && failed <= count.EndPiece.load();
}

void AddSums(const SharedCount& count, Tally& tally, CallSeries& series) {
  for (int index = 0; index < count.Count; ++index) {
    const CountSums& sums = count.Workers[index].Sums;
    tally.LinesRead += static_cast<int64_t>(sums.Lines);
    for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
      tally.*KeywordRules[rule].Field += static_cast<int64_t>(sums.RuleLines[rule]);
    }
    for (int hour = 0; hour < kHoursOfDay; ++hour) series.ByHour[hour] += sums.ByHour[hour];
    series.Undated += sums.Undated;
  }
}

}  // namespace

Status CountLogInPieces(FileSystem& files, int fd, uint32_t read_site, const CountSetup& setup,
                        Tally& tally, CallSeries& series, ShowProgress show, void* context,
                        bool& stopped) {
  static SharedCount count;  // one count at a time; its records stay off the stack
  stopped = false;
  struct stat facts {};
  // Only a regular file is cut up; a pipe, or a file whose facts can't be had, gets one worker and
  // one piece, read in order.
  const bool plain = files.StatOpen(fd, &facts) == 0 && S_ISREG(facts.st_mode);
  count.Source = PieceSource{&files, fd, read_site, !plain, UINT64_MAX, setup.Calls};
  count.Setup = setup;
  // PiecesOf divides by this, so it must not be zero.
  count.Setup.PieceBytes = std::max<uint64_t>(setup.PieceBytes, 1);
  if (count.Setup.FirstPieceBytes == 0) count.Setup.FirstPieceBytes = count.Setup.PieceBytes;
  count.Days = &series;
  const uint64_t size = plain ? static_cast<uint64_t>(facts.st_size) : 0;
  count.Count = plain ? std::clamp(setup.Threads, 1, kMaxCountThreads) : 1;
  for (int index = 0; index < count.Count; ++index) {
    Worker& worker = count.Workers[index];
    worker.Owner = &count;
    auto* memory = static_cast<char*>(aligned_alloc(kPageBytes, PieceBufferBytes()));
    if (memory == nullptr) {
      // Fewer threads then.
      count.Count = index;
      break;
    }
    UsePieceBuffer(memory, worker.Buffer);
  }
  if (count.Count == 0) return FailureFromOs(ENOMEM, read_site);
  const Tally before = tally;
  Restart(count, size, series);
  RunWorkers(count, before.LinesRead, show, context);
  for (int index = 0; index < count.Count; ++index) stopped = stopped || count.Workers[index].Stopped;
  // A byte 26 inside the log, and pieces past it counted: once more, with
  // the text ending at that byte. Rare, and exact.
  if (!stopped && !FailedBeforeTheEnd(count) && CountedPastTheEnd(count)) {
    // PiecesOf takes the lower of `size` and End, so the second count has only the pieces that
    // start before this byte.
    count.Source.End = count.MarkAt.load();
    Restart(count, size, series);
    RunWorkers(count, before.LinesRead, show, context);
  }
  for (int index = 0; index < count.Count; ++index) {
    free(count.Workers[index].Buffer.Region);
    count.Workers[index].Buffer = PieceBuffer{};
    stopped = stopped || count.Workers[index].Stopped;
  }
  // The progress shown last, where the console then takes the break.
  if (stopped && show != nullptr) show(context, before.LinesRead + LinesSoFar(count));
  // A stop goes before a failure. Both leave `tally` as it was, since AddSums has not run, but
  // `series` has been cleared and may hold part of the days.
  if (stopped) return Success();
  if (FailedBeforeTheEnd(count)) return count.Failure;
  AddSums(count, tally, series);
  return Success();
}

int CountThreadsFor(uint64_t size, int processors, int wanted) {
  if (wanted > 0) return std::min(wanted, kMaxCountThreads);
  const int threads = processors;
  // Rounded up and at least 1, so an empty log still gets a thread and a small one gets no more
  // threads than it has pieces.
  const uint64_t pieces = std::max<uint64_t>((size + kCountPieceBytes - 1) / kCountPieceBytes, 1);
  return static_cast<int>(
      std::min<uint64_t>(pieces, static_cast<uint64_t>(std::clamp(threads, 1, kMaxCountThreads))));
}

// `threads` is written only when the text is accepted, so the caller's value survives a refusal;
// empty text, a sign, a space and a value of 0 are refused.
bool ReadCountThreadsSetting(std::string_view text, int& threads) {
  if (text.empty()) return false;
  // A plain decimal number: leading zeros change nothing (016 is 16), and
  // the value stops growing once it is past the bound.
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = std::min(value * 10 + (c - '0'), kMaxCountThreads + 1);
  }
  if (value < 1 || value > kMaxCountThreads) return false;
  threads = value;
  return true;
}

int WantedCountThreads() {
  const char* setting = getenv("CALLSUMS_THREADS");
  int threads = 0;
  // 0 stands for no wish, which lets CountThreadsFor choose by size and processors.
  if (setting == nullptr || !ReadCountThreadsSetting(setting, threads)) return 0;
  return threads;
}
