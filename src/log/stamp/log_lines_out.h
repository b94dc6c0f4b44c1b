#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "log/stamp/log_copy.h"
#include "log/stamp/swap_system.h"
#include "platform/file_system.h"
#include "platform/status.h"

// Lines copied into a log that other programs append to as well: each goes
// in whole, only between whole lines of that log, and only once room for it
// is made, so that a failure leaves nothing of it there.

/// How long a file must stay unchanged before it counts as done with, and on
/// at least how many looks: a run that is held up itself, on a busy machine,
/// still looks again before it decides.
constexpr std::chrono::milliseconds kQuiet{50};
constexpr int kQuietLooks = 3;
/// The pause between two looks.
constexpr std::chrono::milliseconds kPollPause{5};

/// The xattr on the old log, kept as the backup, of how many of its bytes
/// the new log holds: decimal digits, and a "?" after them while a write
/// is under way.
constexpr char kCarriedNote[] = "user.callsums.carried";

/// How long a file has stayed as it was, counted over looks at it alone:
/// the time spent on other things (the look for writers in /proc) is left out.
/// The time is counted from the first look on.
struct QuietWatch {
  CarryClock::duration Quiet{};
  int Looks = 0;
  CarryClock::time_point Last{};  // of the last look; none yet while the epoch
};

/// A look at the file at `now`: `changed` when it was not as at the last look.
void NoteLook(QuietWatch& watch, bool changed, CarryClock::time_point now);

/// Leaves the time from `since` to `now` out of the watch: time spent on other things.
void LeaveOut(QuietWatch& watch, CarryClock::time_point since, CarryClock::time_point now);

/// Whether the file has stayed as it was for `quiet` and kQuietLooks looks.
bool IsQuiet(const QuietWatch& watch, std::chrono::milliseconds quiet = kQuiet);

/// Where lines are carried over to: a log that others append to as well.
struct CarryTarget {
  FileSystem& Files;
  LiveCopy& Copy;
  int Reader;  // the same file, for its last byte
  int NoteFd;  // the old log, for the xattr of how much is carried; -1 for none
  QuietWatch AtLineEnd;  // how long the target has been seen at a line end
  uint64_t Carried = 0;  // bytes of the old log that the target holds, as noted
  SwapSystem* System = &OsSwapSystem();  // the clock and the pause between looks
  /// No other program can have the target open (this run holds a write lease
  /// on it): lines go in at once, with no look at its last byte.
  bool Alone = false;
};

/// Copies what the copy's source holds now; sets `news` when it had any.
[[nodiscard]] Status CopyNews(LiveCopy& copy, bool& news);

/// As CopyNews, into a target that others write to as well: only as much as
/// the writer's buffer takes without writing any of it (its CR LF for a last
/// line included). Sets `full` when nothing could be taken, for whole lines
/// wait to go out. A line longer than half the buffer goes out in pieces.
[[nodiscard]] Status CopyNewsIntoRoom(LiveCopy& copy, bool& news, bool& full);

/// How many bytes of the writer's buffer are whole lines.
size_t WholePart(const LiveCopy& copy);

/// Sets the xattr on the old log (when there is one): `carried` bytes of it
/// are in the target, or, `pending`, are being written.
void WriteNote(CarryTarget& to, uint64_t carried, bool pending = false);

/// Writes the whole lines of the buffer in one write, once the target has
/// stayed at a line end for a while, room made first; else leaves them.
[[nodiscard]] Status PutOutWholeLines(CarryTarget& to);

/// Copies all the source still holds onto the target, whole lines at a time
/// as PutOutWholeLines allows, its last line ended; fails with error 5 when
/// that is not done by `give_up`.
[[nodiscard]] Status CopyTheRest(CarryTarget& to, CarryClock::time_point give_up);

/// A descriptor for reading the file that `writer` writes, opened as `name`
/// in `folder` and checked to be it, or a negative errno value.
int OpenReaderOf(FileSystem& files, int folder, const char* name, int writer);
