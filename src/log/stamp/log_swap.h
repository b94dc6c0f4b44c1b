#pragma once

#include <sys/stat.h>

#include <string>

#include "log/stamp/log_copy.h"
#include "log/stamp/log_files.h"
#include "log/stamp/swap_system.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// A new log copied whole so far under its temporary name, waiting for its
/// swap. The old log stays open where the copy stopped, for the lines that
/// other programs append to it meanwhile.
struct PendingLog {
  FileSystem* Files = nullptr;
  LogFiles Names;
  LiveCopy Copy;  // from the old log to the new one, its writer opened for appending
  struct stat OldFacts {};  // the old log as the stamp looked at it
  bool InPlace = false;     // renamed over the old log
  SwapSystem* System = &OsSwapSystem();
  bool NewLeased = false;  // a write lease held on the new log
  bool OldLeased = false;  // a read lease held on the old log
  /// When the wait for the old log's writers began, for the way without
  /// leases to go on with the same wait; the epoch until then.
  CarryClock::time_point WritersAwaitedFrom{};
  /// For the transcript: why the swap went without leases; "" when it had them.
  std::string Said;
};

/// Swaps the new log in for the old one and closes both. First, with the old
/// log in place: the new log synced, no other program left holding the old
/// one open for writing, what was appended meanwhile caught up, and the old
/// log checked to be still the file copied, not shorter. Then the old log
/// takes its second name, the new one is renamed over it, and what still
/// reaches the old file is carried over; once all of it is on disk, the
/// second name goes.
///
/// With file leases (TakeLeasesForSwap) the swap and the carry-over are one
/// step to other programs: one that opens the log after the rename waits in
/// open() until the carry-over is done, and the old log is frozen from
/// before the rename, so every line lands whole and each program's lines in
/// the order it wrote them. Without them (log.Said tells why), the old log
/// is watched through /proc and carried over once it has stayed quiet. A failure before the rename
/// leaves the old log in place and no temporary file; after it, the new log
/// in place and the old one under its second name.
///
/// A stop requested meanwhile (StopRequested) ends it with StoppedStatus:
/// before the rename, as a failure there does; a rename under way is
/// finished; after it, the carry-over ends between two of its writes, the
/// old log kept under its second name with the xattr saying how much of it the
/// new log holds, for the next run to carry over the rest.
[[nodiscard]] Status SwapLogIn(PendingLog& log);

/// Closes and removes the new log after a failure before its swap.
void DropNewLog(PendingLog& log);
