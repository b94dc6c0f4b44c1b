/*
 * Counts a log's lines on worker threads while the same bytes are being copied, passing the text
 * through a fixed set of slots. FeedCopyCount fills a slot, HandOver queues its whole lines, and
 * CountSlots counts them and puts the slot back on the free list. A count goes through
 * StartCopyCount, feeding, EndCopyCount and TakeCopyCount, or is given up with DropCopyCount. Lock
 * guards the queue and the free list, while the slot being filled belongs to the copying thread
 * alone.
 */
#include "log/copy_count.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "log/count/log_count.h"
#include "platform/processors.h"
#include "platform/signals.h"
#include "platform/text_writer.h"

namespace {

constexpr size_t kPageBytes = 4096;
// A small log takes slots of its size: fewer pages to touch.
constexpr size_t kSmallestSlotBytes = 64 * 1024;
// A full slot without a line end thus holds all the bytes of its line that HandOver passes on.
static_assert(kCountedLineBytes < kSmallestSlotBytes);

char* SlotAt(const CopyCount& count, int slot) {
  return count.Memory + static_cast<size_t>(slot) * count.SlotBytes;
}

// Under Lock.
void PutFull(CopyCount& count, int slot, size_t size) {
  // The queue is a ring: with 6 places, FullFirst 4 and FullCount 3, the next entry goes to 7 % 6
  // = 1. It cannot overflow, as there are never more slots than places.
  const int at = (count.FullFirst + count.FullCount) % kCopyCountSlots;
  count.Full[at] = slot;
  count.FullSize[at] = size;
  ++count.FullCount;
  count.Fed += size;
  pthread_cond_signal(&count.SlotFull);
}

int TakeFreeSlot(CopyCount& count) {
  pthread_mutex_lock(&count.Lock);
  // A wait may end without a signal, so the count is checked again each time.
  while (count.FreeCount == 0) {
    count.Waiting = true;
    pthread_cond_wait(&count.SlotFree, &count.Lock);
  }
  count.Waiting = false;
  const int slot = count.Free[--count.FreeCount];
  pthread_mutex_unlock(&count.Lock);
  return slot;
}

// Hands the filling slot's whole lines to the threads and starts the next
// slot with the line they leave open. A slot that holds no line end is the
// start of a line longer than a slot: its first bytes are all that count.
void HandOver(CopyCount& count) {
  char* bytes = SlotAt(count, count.Filling);
  const void* last_feed = memrchr(bytes, '\n', count.Used);
  // For "ab\ncd" the line feed is at 2, so whole is 3 and the 2 bytes "cd" move to the next slot.
  // Without a line feed nothing is carried over, and FeedCopyCount drops the rest of the line.
  size_t whole = last_feed != nullptr
                     ? static_cast<size_t>(static_cast<const char*>(last_feed) - bytes) + 1
                     : count.Used;
  size_t given = whole;
  if (last_feed == nullptr) {
    given = std::min(count.Used, kCountedLineBytes);
    count.SkippingLine = true;
  }
  // Taken before the filled slot is queued: the open line is still to be copied out of it, and
  // once queued it can be counted and refilled.
  const int next = TakeFreeSlot(count);
  const size_t open = count.Used - whole;
  memcpy(SlotAt(count, next), bytes + whole, open);
  pthread_mutex_lock(&count.Lock);
  PutFull(count, count.Filling, given);
  pthread_mutex_unlock(&count.Lock);
  count.Filling = next;
  count.Used = open;
}

void* CountSlots(void* argument) {
  CopyCountWorker& worker = *static_cast<CopyCountWorker*>(argument);
  CopyCount* count = worker.Owner;
  pthread_mutex_lock(&count->Lock);
  for (;;) {
    while (count->FullCount == 0 && !count->Closing) {
      pthread_cond_wait(&count->SlotFull, &count->Lock);
    }
    // Closing alone does not end the thread while full slots remain; Dropping does.
    if (count->FullCount == 0 || count->Dropping) break;
    const int slot = count->Full[count->FullFirst];
    const size_t size = count->FullSize[count->FullFirst];
    count->FullFirst = (count->FullFirst + 1) % kCopyCountSlots;
    --count->FullCount;
    const bool hint = count->Fed - count->HintedTo >= kWritebackStep;
    // Set under Lock, so only one thread gives the hint for each step; the call itself is made
    // after unlocking.
    if (hint) count->HintedTo = count->Fed;
    pthread_mutex_unlock(&count->Lock);
    // A failed hint loses nothing: the sync at the end reports any fault of the disk.
    if (hint) (void)count->Files->StartWriteback(count->Fd);
    // Counting runs without Lock, so the threads work side by side, each on its own Count.
    CountLineBlock(worker.Count, {SlotAt(*count, slot), size});
    pthread_mutex_lock(&count->Lock);
    count->Free[count->FreeCount++] = slot;
    if (count->Waiting) pthread_cond_signal(&count->SlotFree);
  }
  pthread_mutex_unlock(&count->Lock);
  return nullptr;
}

// Closing is set under Lock so that a thread about to wait cannot miss the broadcast. With Running
// back at 0, a second call joins nothing.
void JoinThreads(CopyCount& count) {
  pthread_mutex_lock(&count.Lock);
  count.Closing = true;
  pthread_cond_broadcast(&count.SlotFull);
  pthread_mutex_unlock(&count.Lock);
  for (int index = 0; index < count.Running; ++index) {
    pthread_join(count.Workers[index].Thread, nullptr);
  }
  count.Running = 0;
}

// Only for when no thread runs, since the threads read this memory. Calling it again is harmless:
// Threads is 0 and Memory null.
void LetGo(CopyCount& count) {
  for (int index = 0; index < count.Threads; ++index) {
    DropLineBlockCount(count.Workers[index].Count);
  }
  free(count.Memory);
  count.Memory = nullptr;
  count.Threads = 0;
}

}  // namespace

bool StartCopyCount(CopyCount& count, FileSystem& files, int fd, int threads,
                    uint64_t expected_bytes) {
  // What a count that was never taken left.
  JoinThreads(count);
  LetGo(count);
  count.Files = &files;
  count.Fd = fd;
  count.Threads = std::clamp(threads, 1, kMaxCopyCountThreads);
  // Rounds up to whole pages, always past the expected size: 100000 gives 102400, and 4096 gives
  // 8192. An expected size of 0 ends at the smallest slot.
  const uint64_t fitting = (expected_bytes + kPageBytes) / kPageBytes * kPageBytes;
  count.SlotBytes = static_cast<size_t>(
      std::clamp<uint64_t>(fitting, kSmallestSlotBytes, kCopyCountSlotBytes));
  count.Series = CallSeries{};
  count.FreeCount = 0;
  count.FullFirst = count.FullCount = 0;
  count.Closing = count.Dropping = false;
  count.Fed = count.HintedTo = 0;
  count.Filling = -1;
  count.Used = 0;
  count.SkippingLine = false;
  // One slot to fill, one for each thread to count, and one spare.
  const int slots = count.Threads + 2;
  count.Memory = static_cast<char*>(malloc(count.SlotBytes * static_cast<size_t>(slots)));
  bool ready = count.Memory != nullptr;
  // Goes on after a failure so that each Count is reset before LetGo drops it.
  for (int index = 0; index < count.Threads; ++index) {
    count.Workers[index].Owner = &count;
    count.Workers[index].Count = LineBlockCount{};
    ready = ready && StartLineBlockCount(count.Workers[index].Count, count.Series, count.Lock);
  }
  if (!ready) {
    LetGo(count);
    return false;
  }
  for (int slot = 0; slot < slots; ++slot) count.Free[count.FreeCount++] = slot;
  // Running grows only with a started thread, so JoinThreads waits for just those if a later one
  // fails.
  while (count.Running < count.Threads &&
         StartThreadWithoutSignals(count.Workers[count.Running].Thread, CountSlots,
                                   &count.Workers[count.Running])) {
    ++count.Running;
  }
  if (count.Running < count.Threads) {
    count.Dropping = true;
    JoinThreads(count);
    LetGo(count);
    return false;
  }
  return true;
}

void FeedCopyCount(CopyCount& count, std::string_view text) {
  while (!text.empty()) {
    if (count.SkippingLine) {
      const size_t feed = text.find('\n');
      // The line goes on beyond this text, so SkippingLine stays set for the next call.
      if (feed == std::string_view::npos) return;
      text.remove_prefix(feed + 1);
      count.SkippingLine = false;
      continue;
    }
    if (count.Filling < 0) {
      count.Filling = TakeFreeSlot(count);
      count.Used = 0;
    }
    const size_t taken = std::min(text.size(), count.SlotBytes - count.Used);
    memcpy(SlotAt(count, count.Filling) + count.Used, text.data(), taken);
    count.Used += taken;
    text.remove_prefix(taken);
    // Handing over as soon as the slot is full leaves room on every pass, so the loop always takes
    // at least one byte.
    if (count.Used == count.SlotBytes) HandOver(count);
  }
}

void EndCopyCount(CopyCount& count) {
  // The start of an overlong line was already queued by HandOver, so nothing of it is left to
  // count here.
  if (count.Filling >= 0 && count.Used > 0 && !count.SkippingLine) {
    pthread_mutex_lock(&count.Lock);
    PutFull(count, count.Filling, count.Used);
    pthread_mutex_unlock(&count.Lock);
  }
  count.Filling = -1;
  JoinThreads(count);
}

void TakeCopyCount(CopyCount& count, Tally& tally, CallSeries& series) {
  for (int index = 0; index < count.Threads; ++index) {
    FinishLineBlockCount(count.Workers[index].Count, tally);
  }
  series = count.Series;
  // Last, because it drops the counts just read.
  LetGo(count);
}

void DropCopyCount(CopyCount& count) {
  pthread_mutex_lock(&count.Lock);
  // Set before JoinThreads wakes the threads, so they leave the queued slots uncounted.
  count.Dropping = true;
  pthread_mutex_unlock(&count.Lock);
  JoinThreads(count);
  LetGo(count);
}

namespace {

CopyCount g_copy_count;  // one first run a run; its slots' records stay off the stack

void TakeText(void* context, std::string_view text) {
  FeedCopyCount(*static_cast<CopyCount*>(context), text);
}

bool StartForCopy(void* context, FileSystem& files, int fd, uint64_t expected_bytes,
                  CopyTap& tap) {
  auto& count = *static_cast<CopyCount*>(context);
  const int threads = CountThreadsFor(expected_bytes, ProcessorsAvailable(), WantedCountThreads());
  // On one thread the handing over costs more than the second read it
  // saves (a thread switch and two more copies of each slot on the same
  // core): the new log is counted after the copy, as any log.
  if (threads < 2) return false;
  if (!StartCopyCount(count, files, fd, threads, expected_bytes)) return false;
  // The tap is set only once the threads run; on false it is left as it was.
  tap = CopyTap{TakeText, &count};
  return true;
}

void EndForCopy(void* context, bool whole) {
  auto& count = *static_cast<CopyCount*>(context);
  if (whole) {
    EndCopyCount(count);
  } else {
    DropCopyCount(count);
  }
}

}  // namespace

void CountBesideCopy(LogSwap& swap) {
  // Only registers the callbacks; no thread starts until StartForCopy is called.
  swap.Counting = CopyCounting{StartForCopy, EndForCopy, &g_copy_count};
}

bool TakeCountOfCopy(LogSwap& swap, Tally& tally, CallSeries& series) {
  if (!swap.Counted) return false;
  // Cleared because TakeCopyCount gives the figures up, so a second call returns false.
  swap.Counted = false;
  TakeCopyCount(*static_cast<CopyCount*>(swap.Counting.Context), tally, series);
  return true;
}
