#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log/count/call_series.h"
#include "log/count/line_block_count.h"
#include "log/count/tally.h"
#include "log/stamp/stamp_rewrite.h"
#include "platform/file_system.h"

/// The most threads that count the first run's copy as it is written.
constexpr int kMaxCopyCountThreads = 4;
/// The copied text goes to the counting threads in slots of at most this
/// many bytes, a few more slots than threads, so that the copy seldom waits.
constexpr size_t kCopyCountSlotBytes = 256 * 1024;
constexpr int kCopyCountSlots = kMaxCopyCountThreads + 2;

/// The count of the first run's new log, taken from the bytes the copy
/// writes, so that no byte of the log is read twice: the copying thread puts
/// what it has written into a slot and goes on, threads of their own count
/// the slots of whole lines, and ask the kernel to send the new log on to the
/// disk as it grows, so that the copy only copies. The figures are those of
/// a count of the new log as far as it was fed.
struct CopyCount;

/// One thread of a CopyCount and what it counted.
struct CopyCountWorker {
  CopyCount* Owner = nullptr;
  LineBlockCount Count;
  pthread_t Thread{};
};

struct CopyCount {
  FileSystem* Files = nullptr;
  int Fd = -1;  // the new log, for the writeback hints
  int Threads = 0;
  int Running = 0;  // threads started and not yet waited for
  size_t SlotBytes = 0;
  char* Memory = nullptr;  // the slots, one after the other
  CopyCountWorker Workers[kMaxCopyCountThreads];
  CallSeries Series;  // the calls by day, which the threads add to

  pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t SlotFull = PTHREAD_COND_INITIALIZER;  // for the threads
  pthread_cond_t SlotFree = PTHREAD_COND_INITIALIZER;  // for the copying thread
  // Under Lock: the free slots, and the full ones in the order filled.
  int Free[kCopyCountSlots] = {};
  int FreeCount = 0;
  int Full[kCopyCountSlots] = {};
  size_t FullSize[kCopyCountSlots] = {};
  int FullFirst = 0;
  int FullCount = 0;
  bool Closing = false;   // no slot comes any more
  bool Dropping = false;  // and the full ones are not counted
  bool Waiting = false;   // the copying thread waits for a free slot
  uint64_t Fed = 0;        // bytes fed so far
  uint64_t HintedTo = 0;   // Fed when the disk was last asked to take the new log

  // The copying thread's own.
  int Filling = -1;  // the slot being filled, or -1
  size_t Used = 0;
  bool SkippingLine = false;  // in a line longer than a slot, its start counted
};

/// Starts the count with `threads` threads (1 to kMaxCopyCountThreads) for
/// a new log of about `expected_bytes`, written to `fd`, which the threads
/// then send on to the disk every kWritebackStep bytes; the copy's writer
/// should not. False where the memory or a thread cannot be had: then
/// nothing is left running and the new log is to be counted as any log.
[[nodiscard]] bool StartCopyCount(CopyCount& count, FileSystem& files, int fd, int threads,
                                  uint64_t expected_bytes);

/// Takes `text`, the next bytes of the new log's text as written, its lines
/// each ended by CR LF. Waits only while every slot is taken.
void FeedCopyCount(CopyCount& count, std::string_view text);

/// After the last text fed: counts what is left (a last line without its
/// end is a line) and waits for the threads.
void EndCopyCount(CopyCount& count);

/// After EndCopyCount: adds the figures to `tally` and sets `series`, as
/// CountLogInPieces does.
void TakeCopyCount(CopyCount& count, Tally& tally, CallSeries& series);

/// Ends the count at once, for a copy that failed or was stopped: the
/// threads end after the slot each has in hand, and nothing is kept.
void DropCopyCount(CopyCount& count);

/// Gives `swap` the run's count of the first run's new log from its copy
/// (one a run): on one thread per processor up to kMaxCopyCountThreads, or
/// as CALLSUMS_THREADS says.
void CountBesideCopy(LogSwap& swap);

/// Where the first run's copy counted the new log whole (swap.Counted):
/// adds its figures to `tally`, sets `series` and gives true.
bool TakeCountOfCopy(LogSwap& swap, Tally& tally, CallSeries& series);
