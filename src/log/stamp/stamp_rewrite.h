#pragma once

#include <pthread.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "log/stamp/log_files.h"
#include "log/stamp/log_swap.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

/// Writes the new log under `names.Temporary`: `stamp_line`, every line of
/// `names.Log` whole with CR LF, then its raw bytes from a byte 26 on; ". "
/// on the console after every 100th line. Gives it the old log's owner,
/// permission bits and times from `old_facts`, puts it on disk and swaps it
/// in for the old log (SwapLogIn), lines appended meanwhile included.
/// Any failure leaves the old log in place, or the new one once renamed.
/// A log that is not a plain file (a device) fails at once with error 5.
[[nodiscard]] Status RewriteLog(FileSystem& files, Console& console, const LogFiles& names,
                                std::string_view stamp_line, const struct stat& old_facts);

/// The old log's reader, the new log's writer and the rewrite they make.
struct PendingRewrite {
  TextReader Source;
  TextWriter Target;
  PendingLog Log;
};

/// A count of the new log from the bytes its copy writes (log/copy_count.h),
/// for a caller that has one: the stamp's rewrite knows no count.
struct CopyCounting {
  /// Starts the count of a new log of about `expected_bytes` written to
  /// `fd` and sets `tap` to take the copy's text; false where it cannot be
  /// had. Its threads ask the disk to take the new log as it grows: the
  /// copy's writer then does not.
  bool (*Start)(void* context, FileSystem& files, int fd, uint64_t expected_bytes,
                CopyTap& tap) = nullptr;
  /// Ends it: counted whole when `whole`, else dropped at once.
  void (*End)(void* context, bool whole) = nullptr;
  void* Context = nullptr;
};

/// A new log written whole under its temporary name, waiting to be synced
/// and swapped in. The swap is the slow part of a rewrite (the sync waits for
/// the disk, and deleting the old copy frees all its blocks), so it may run
/// on a thread of its own while the new log is read for counting.
struct LogSwap {
  PendingLog* Log = nullptr;
  /// The reader, the writer and the PendingLog that Log points to, kept
  /// for as long as the swap may run.
  std::unique_ptr<PendingRewrite> Rewrite;
  /// The new log opened for reading before the swap began: these stay on it
  /// whatever its name. -1 where not open, or once taken by the reader.
  int Readers[2] = {-1, -1};
  /// Set by the caller before the rewrite: its count of the new log as the
  /// copy writes it, where it has one.
  CopyCounting Counting{};
  /// The new log was counted whole as it was written; else it is to be read
  /// for counting.
  bool Counted = false;
  bool Running = false;  // the thread is started and not yet waited for
  pthread_t Thread{};
  Status Result;
  /// The clock, the pauses, the look for writers and the leases of the swap.
  SwapSystem* System = &OsSwapSystem();
  /// The swap runs before the rewrite returns, with no thread and no reader.
  bool AtOnce = false;
  /// For the transcript: why the swap went without file leases, or "".
};

/// RewriteLog up to the swap: the new log written and given the old log's
/// struct stat (and counted as it was written, where `swap.Counting` is set), then
/// opened twice for reading, and its swap started on a thread of its own.
/// Where the readers or the thread cannot be had, the swap runs at once and
/// `swap` holds its result, with no reader.
[[nodiscard]] Status RewriteLogBesideSwap(FileSystem& files, Console& console,
                                          const LogFiles& names, std::string_view stamp_line,
                                          const struct stat& old_facts, LogSwap& swap);

/// What the swap says for the transcript, LF ended: why it went without
/// file leases; "" when it had them or did not run.
std::string DescribeLogSwap(const LogSwap& swap);

/// Whether the new log has been renamed over the old one.
bool NewLogInPlace(const LogSwap& swap);

/// Waits for the swap, closes the readers not taken and the log's folder,
/// and gives the swap's result. Does nothing more on a swap already finished or never started.
[[nodiscard]] Status FinishLogSwap(LogSwap& swap);
