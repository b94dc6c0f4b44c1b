#include "log/count/split_count.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "log/count/keyword_rules.h"
#include "log/count/part_count.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"

namespace {

constexpr size_t kPageBytes = 4096;

// Below this much log per thread, a thread costs more than it saves.
constexpr uint64_t kMinPartBytes = 4 * 1024 * 1024;
// On a 15-processor machine the count still got faster with every thread
// up to all of them; more than 16 buffers would strain the memory bound.
constexpr int kMaxUsefulThreads = kMaxCountParts;

struct SplitCount;

// One part and its thread.
struct CountPart {
  SplitCount* Owner = nullptr;
  PartCount Count;
  Status Result;
  bool Running = false;
  pthread_t Thread{};
};

struct SplitCount {
  FileSystem* Files = nullptr;
  int Fd = -1;
  uint32_t Site = 0;
  CountPart Parts[kMaxCountParts];
  int Count = 0;
  pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t Finished = PTHREAD_COND_INITIALIZER;
  int Done = 0;
};

void* RunPart(void* argument) {
  CountPart& part = *static_cast<CountPart*>(argument);
  SplitCount& count = *part.Owner;
  part.Result = CountPartLines(*count.Files, count.Fd, count.Site, part.Count);
  pthread_mutex_lock(&count.Lock);
  ++count.Done;
  pthread_cond_signal(&count.Finished);
  pthread_mutex_unlock(&count.Lock);
  return nullptr;
}

// The parts' threads take no signals: the break key and the others reach
// the counting thread, which shows the progress.
void StartParts(SplitCount& count) {
  for (int index = 0; index < count.Count; ++index) {
    CountPart& part = count.Parts[index];
    part.Running = StartThreadWithoutSignals(part.Thread, RunPart, &part);
  }
  // A part whose thread could not be had is counted here.
  for (int index = 0; index < count.Count; ++index) {
    if (!count.Parts[index].Running) RunPart(&count.Parts[index]);
  }
}

int64_t LinesDoneSoFar(const SplitCount& count) {
  uint64_t lines = 0;
  for (int index = 0; index < count.Count; ++index) {
    lines += count.Parts[index].Count.LinesDone.load(std::memory_order_relaxed);
  }
  return static_cast<int64_t>(lines);
}

// Shows the progress about 60 times a second until every part is done.
void WaitForParts(SplitCount& count, int64_t lines_before, ShowProgress show, void* context) {
  pthread_mutex_lock(&count.Lock);
  while (count.Done < count.Count) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 16 * 1000 * 1000;
    if (until.tv_nsec >= 1000 * 1000 * 1000) {
      until.tv_nsec -= 1000 * 1000 * 1000;
      ++until.tv_sec;
    }
    pthread_cond_timedwait(&count.Finished, &count.Lock, &until);
    if (count.Done == count.Count) break;
    pthread_mutex_unlock(&count.Lock);
    if (show != nullptr) show(context, lines_before + LinesDoneSoFar(count));
    pthread_mutex_lock(&count.Lock);
  }
  pthread_mutex_unlock(&count.Lock);
  for (int index = 0; index < count.Count; ++index) {
    CountPart& part = count.Parts[index];
    if (part.Running) pthread_join(part.Thread, nullptr);
    part.Running = false;
  }
}

// The parts in file order, up to the one whose text a byte 26 ended.
Status CombineParts(const SplitCount& count, Tally& tally) {
  for (int index = 0; index < count.Count; ++index) {
    if (!count.Parts[index].Result.Ok()) return count.Parts[index].Result;
    const PartCount& part = count.Parts[index].Count;
    tally.LinesRead += static_cast<int64_t>(part.Lines);
    for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
      tally.*KeywordRules[rule].Field += static_cast<int64_t>(part.RuleLines[rule]);
    }
    if (part.EndMark) break;
  }
  return Success();
}

}  // namespace

LogCuts EvenCuts(uint64_t size, int parts) {
  LogCuts cuts;
  cuts.Parts = std::clamp(parts, 1, kMaxCountParts);
  for (int index = 1; index < cuts.Parts; ++index) {
    const uint64_t at = size / static_cast<uint64_t>(cuts.Parts) * static_cast<uint64_t>(index);
    cuts.At[index] = std::max<uint64_t>(at / kPageBytes * kPageBytes, cuts.At[index - 1]);
  }
  return cuts;
}

Status CountLogInParts(FileSystem& files, int fd, uint32_t read_site, const LogCuts& cuts,
                       Tally& tally, ShowProgress show, void* context) {
  static SplitCount count;  // one count at a time; its records stay off the stack
  count.Files = &files;
  count.Fd = fd;
  count.Site = read_site;
  count.Count = std::clamp(cuts.Parts, 1, kMaxCountParts);
  count.Done = 0;
  for (int index = 0; index < count.Count; ++index) {
    CountPart& part = count.Parts[index];
    PartCount& counted = part.Count;
    part.Owner = &count;
    part.Result = Success();
    counted.From = index == 0 ? 0 : cuts.At[index];
    counted.To = index + 1 < count.Count ? cuts.At[index + 1] : UINT64_MAX;
    std::fill(std::begin(counted.RuleLines), std::end(counted.RuleLines), 0);
    counted.Lines = 0;
    counted.EndMark = false;
    counted.LinesDone.store(0, std::memory_order_relaxed);
    auto* buffer = static_cast<char*>(aligned_alloc(kPageBytes, PartBufferBytes()));
    if (buffer == nullptr) {
      // Fewer parts then, the last one to the log's end.
      count.Count = index;
      if (index == 0) return FailureFromOs(ENOMEM, read_site);
      count.Parts[index - 1].Count.To = UINT64_MAX;
      break;
    }
    UsePartBuffer(buffer, counted);
  }
  const int64_t lines_before = tally.LinesRead;
  StartParts(count);
  WaitForParts(count, lines_before, show, context);
  for (int index = 0; index < count.Count; ++index) {
    free(count.Parts[index].Count.Region);
    count.Parts[index].Count.Region = nullptr;
  }
  return CombineParts(count, tally);
}

int CountPartsFor(uint64_t size, int processors, int wanted) {
  if (wanted > 0) return std::min(wanted, kMaxCountParts);
  const uint64_t worth = std::max<uint64_t>(size / kMinPartBytes, 1);
  const int threads = std::clamp(processors, 1, kMaxUsefulThreads);
  return static_cast<int>(std::min<uint64_t>(worth, static_cast<uint64_t>(threads)));
}

int WantedCountThreads() {
  const char* setting = getenv("CALLSUMS_THREADS");
  if (setting == nullptr) return 0;
  char* end = nullptr;
  const long wanted = strtol(setting, &end, 10);
  if (end == setting || *end != '\0' || wanted <= 0) return 0;
  return static_cast<int>(std::min<long>(wanted, kMaxCountParts));
}
