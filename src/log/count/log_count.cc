// The count of a whole log on its threads (see log_count.h): the pieces
// handed out from a shared counter, a pass again where a byte 26 or a
// shrunk log ended the text early or a mapped window faulted, and the
// threads' sums added once at the end.

#include "log/count/log_count.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "log/count/keyword_rules.h"
#include "log/count/piece_count.h"
#include "log/count/piece_window.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"

namespace {

constexpr size_t kPageBytes = 4096;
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
  bool Faulted = false;  // a mapped window faulted: the log shrank
  bool Running = false;
  pthread_t Thread{};
};

struct SharedCount {
  PieceSource Source;
  CountSetup Setup;
  int64_t Pieces = 1;
  CallSeries* Series = nullptr;
  std::atomic<int64_t> NextPiece{0};
  // The first piece whose lines reached the end of the text, and the first
  // whose read failed: no later piece counts.
  std::atomic<int64_t> EndPiece{kNoPiece};
  std::atomic<uint64_t> MarkAt{UINT64_MAX};
  std::atomic<int64_t> FailedPiece{kNoPiece};
  std::atomic<bool> Faulted{false};
  Status Failure;  // that of FailedPiece, under Lock
  Worker Workers[kMaxCountThreads];
  int Count = 0;
  pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t Finished = PTHREAD_COND_INITIALIZER;
  int Done = 0;
};

template <typename Number>
void LowerTo(std::atomic<Number>& value, Number to) {
  Number now = value.load();
  while (to < now && !value.compare_exchange_weak(now, to)) {
  }
}

uint64_t PieceStart(const CountSetup& setup, int64_t piece) {
  if (piece == 0) return 0;
  return setup.FirstPieceBytes + static_cast<uint64_t>(piece - 1) * setup.PieceBytes;
}

// Counts one piece; false where a stop, a failure or a fault ends the thread's work.
bool TakePiece(Worker& worker, int64_t piece) {
  SharedCount& count = *worker.Owner;
  const uint64_t from = PieceStart(count.Setup, piece);
  const uint64_t to = piece + 1 == count.Pieces ? UINT64_MAX : PieceStart(count.Setup, piece + 1);
  PieceEnd end;
  const Status status =
      CountPiece(count.Source, worker.Buffer, from, to, worker.Sums, worker.Progress, end);
  worker.LastPiece = piece;
  if (!status.Ok()) {
    pthread_mutex_lock(&count.Lock);
    if (piece < count.FailedPiece.load()) {
      count.Failure = status;
      count.FailedPiece.store(piece);
    }
    pthread_mutex_unlock(&count.Lock);
    return false;
  }
  if (end.Stopped) {
    worker.Stopped = true;
    return false;
  }
  if (end.MarkAt != UINT64_MAX) LowerTo(count.MarkAt, end.MarkAt);
  if (end.Mark) LowerTo(count.EndPiece, piece);
  return true;
}

// Takes pieces in turn until none is left that can count.
void CountPieces(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  SharedCount& count = *worker.Owner;
  for (;;) {
    if (StopPending()) {
      worker.Stopped = true;
      break;
    }
    const int64_t piece = count.NextPiece.fetch_add(1);
    if (piece >= count.Pieces || piece > count.EndPiece.load() ||
        piece > count.FailedPiece.load() || count.Faulted.load()) {
      break;
    }
    if (!TakePiece(worker, piece)) break;
  }
}

void* RunWorker(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  SharedCount& count = *worker.Owner;
  if (count.Source.Mapped) {
    if (!RunCatchingBusFaults(CountPieces, &worker)) {
      worker.Faulted = true;
      count.Faulted.store(true);
    }
  } else {
    CountPieces(&worker);
  }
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
  while (count.Done < started) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 16 * 1000 * 1000;
    if (until.tv_nsec >= 1000 * 1000 * 1000) {
      until.tv_nsec -= 1000 * 1000 * 1000;
      ++until.tv_sec;
    }
    pthread_cond_timedwait(&count.Finished, &count.Lock, &until);
    if (count.Done == started) break;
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
  return 1 + static_cast<int64_t>((end - setup.FirstPieceBytes + setup.PieceBytes - 1) /
                                  setup.PieceBytes);
}

void Restart(SharedCount& count, uint64_t size) {
  count.Pieces = PiecesOf(count, size);
  count.NextPiece.store(0);
  count.EndPiece.store(kNoPiece);
  count.MarkAt.store(UINT64_MAX);
  count.FailedPiece.store(kNoPiece);
  count.Faulted.store(false);
  count.Failure = Success();
  *count.Series = CallSeries{};
  for (int index = 0; index < count.Count; ++index) {
    Worker& worker = count.Workers[index];
    ThreadDays days = worker.Sums.Days;
    days.Into = nullptr;
    MergeThreadDays(days);  // cleared
    days.Into = count.Series;
    days.Lock = &count.Lock;
    worker.Sums = CountSums{};
    worker.Sums.Days = days;
    worker.Progress.store(0);
    worker.LastPiece = -1;
    worker.Stopped = false;
    worker.Faulted = false;
  }
}

// True when a piece past the one whose lines reached a byte 26 was counted:
// its figures are not the log's.
bool CountedPastTheEnd(const SharedCount& count) {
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

void AddSums(SharedCount& count, Tally& tally) {
  CallSeries& series = *count.Series;
  for (int index = 0; index < count.Count; ++index) {
    CountSums& sums = count.Workers[index].Sums;
    tally.LinesRead += static_cast<int64_t>(sums.Lines);
    for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
      tally.*KeywordRules[rule].Field += static_cast<int64_t>(sums.RuleLines[rule]);
    }
    for (int hour = 0; hour < kHoursOfDay; ++hour) series.ByHour[hour] += sums.ByHour[hour];
    series.Undated += sums.Undated;
    MergeThreadDays(sums.Days);
  }
}

// Each thread's buffer and day table; fewer threads where memory is short.
bool GiveThreadsMemory(SharedCount& count, bool mapped) {
  for (int index = 0; index < count.Count; ++index) {
    Worker& worker = count.Workers[index];
    worker.Owner = &count;
    auto* memory = static_cast<char*>(aligned_alloc(kPageBytes, PieceBufferBytes()));
    // calloc: the pages of days with no call are never touched.
    auto* by_day = static_cast<uint32_t*>(calloc(kSeriesDays, sizeof(uint32_t)));
    if (memory == nullptr || by_day == nullptr || !UsePieceBuffer(memory, mapped, worker.Buffer)) {
      free(memory);
      free(by_day);
      count.Count = index;
      break;
    }
    worker.Sums.Days.ByDay = by_day;
  }
  return count.Count > 0;
}

void FreeThreadsMemory(SharedCount& count) {
  for (int index = 0; index < count.Count; ++index) {
    Worker& worker = count.Workers[index];
    DropPieceWindow(worker.Buffer);
    free(worker.Buffer.Memory);
    free(worker.Sums.Days.ByDay);
    worker.Buffer = PieceBuffer{};
    worker.Sums.Days.ByDay = nullptr;
  }
}

// The count's passes: once, and once more where a byte 26 ended the text
// before pieces past it were done, or a mapped log shrank (then read).
void RunPasses(SharedCount& count, uint64_t size, int64_t lines_before, ShowProgress show,
               void* context, bool& stopped) {
  Restart(count, size);
  RunWorkers(count, lines_before, show, context);
  for (int index = 0; index < count.Count; ++index) stopped = stopped || count.Workers[index].Stopped;
  if (!stopped && count.Faulted.load()) {
    count.Source.Mapped = false;
    Restart(count, size);
    RunWorkers(count, lines_before, show, context);
  }
  if (!stopped && !FailedBeforeTheEnd(count) && CountedPastTheEnd(count)) {
    count.Source.End = count.MarkAt.load();
    Restart(count, size);
    RunWorkers(count, lines_before, show, context);
  }
  for (int index = 0; index < count.Count; ++index) stopped = stopped || count.Workers[index].Stopped;
}

bool MapsLog(FileSystem& files, const CountSetup& setup, bool plain, uint64_t size) {
  return plain && size > 0 && &files == &RealFileSystem() && setup.Access == LogAccess::Map;
}

}  // namespace

Status CountLogInPieces(FileSystem& files, int fd, uint32_t read_site, const CountSetup& setup,
                        Tally& tally, CallSeries& series, ShowProgress show, void* context,
                        bool& stopped) {
  // One count's records: too large for the stack, and no one's but this call's.
  auto count = std::make_unique<SharedCount>();
  stopped = false;
  struct stat st {};
  const bool plain = files.StatOpen(fd, &st) == 0 && S_ISREG(st.st_mode);
  const uint64_t size = plain ? static_cast<uint64_t>(st.st_size) : 0;
  const bool mapped = MapsLog(files, setup, plain, size);
  // A mapped log is counted up to its size seen: past it no page is mapped.
  count->Source = PieceSource{&files, fd, read_site, !plain, mapped,
                              mapped ? size : UINT64_MAX, setup.Calls};
  count->Setup = setup;
  count->Setup.PieceBytes = std::max<uint64_t>(setup.PieceBytes, 1);
  if (count->Setup.FirstPieceBytes == 0) count->Setup.FirstPieceBytes = count->Setup.PieceBytes;
  count->Series = &series;
  count->Count = plain ? std::clamp(setup.Threads, 1, kMaxCountThreads) : 1;
  if (!GiveThreadsMemory(*count, mapped)) {
    FreeThreadsMemory(*count);
    return FailureFromOs(ENOMEM, read_site);
  }
  const int64_t lines_before = tally.LinesRead;
  {
    std::unique_ptr<BusFaultCatcher> catcher;
    if (mapped) catcher = std::make_unique<BusFaultCatcher>();
    RunPasses(*count, size, lines_before, show, context, stopped);
  }
  // The progress shown last, where the console then takes the break.
  if (stopped && show != nullptr) show(context, lines_before + LinesSoFar(*count));
  Status result = Success();
  if (!stopped && FailedBeforeTheEnd(*count)) result = count->Failure;
  if (!stopped && result.Ok()) AddSums(*count, tally);
  FreeThreadsMemory(*count);
  return result;
}

int CountThreadsFor(uint64_t size, int processors, int wanted) {
  if (wanted > 0) return std::min(wanted, kMaxCountThreads);
  const int threads = processors;
  const uint64_t pieces = std::max<uint64_t>((size + kCountPieceBytes - 1) / kCountPieceBytes, 1);
  return static_cast<int>(
      std::min<uint64_t>(pieces, static_cast<uint64_t>(std::clamp(threads, 1, kMaxCountThreads))));
}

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
  if (setting == nullptr || !ReadCountThreadsSetting(setting, threads)) return 0;
  return threads;
}
