#pragma once

// The count of a whole log: its pieces handed out to one to sixteen threads
// in turn, each counted by CountPiece (piece_count.h), and the threads' sums
// added once all are done.

#include <cstdint>
#include <string_view>

#include "log/count/call_series.h"
#include "log/count/tally.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// The most threads one count takes.
constexpr int kMaxCountThreads = 16;

/// The log is handed out in pieces of this many bytes, each taken in turn by
/// the next thread free, so that a thread on a busy core takes fewer.
constexpr uint64_t kCountPieceBytes = 4 * 1024 * 1024;

/// How the threads get at the log's bytes. Reading is the default: a window
/// mapped at a time costs more than the read's copy on this kind of machine
/// (every remap flushes the address translations of every counting core),
/// and a mapping of the whole log would make it all resident (see
/// docs/performance.md). Only a plain file on the real file system is ever
/// mapped; a test side of the seam is always read through.
enum class LogAccess {
  Read,  // read with PRead
  Map,   // mapped a window at a time, sequential advice
};

/// How a log is counted: on how many threads, and where its pieces are cut.
/// Piece 0 is [0, FirstPieceBytes), piece n the PieceBytes after piece n - 1;
/// the last runs to the log's end. Tests cut where they like.
struct CountSetup {
  int Threads = 1;
  uint64_t PieceBytes = kCountPieceBytes;
  uint64_t FirstPieceBytes = 0;  // 0: PieceBytes
  bool Calls = true;  // false leaves the series empty: for the benchmark to time them
  LogAccess Access = LogAccess::Read;
};

/// Called on the counting thread now and then with the lines counted so
/// far, a number that rises to the final LinesRead.
using ShowProgress = void (*)(void* context, int64_t lines_read);

/// Counts the log open at `fd` from its first byte by the reading rules of
/// log lines: every line's first keyword into `tally` (added to it), every
/// call into `series` (which it sets), the figures those of a plain walk of
/// the keyword table and of the calls line by line over every line up to
/// the first byte 26, whatever the setup. A file that cannot be read at any
/// offset is read from where it is, on one thread. A log that grows or
/// shrinks while it is counted (a mapped one that shrinks is read again)
/// gives the figures of a prefix of its lines. Reads fail at
/// `read_site`; the failure given is the first one whose lines count. A
/// stop request ends it within a read, with `stopped` set and the figures
/// not whole.
[[nodiscard]] Status CountLogInPieces(FileSystem& files, int fd, uint32_t read_site,
                                      const CountSetup& setup, Tally& tally, CallSeries& series,
                                      ShowProgress show, void* context, bool& stopped);

/// How many threads count a log of `size` bytes: one per processor, at most
/// kMaxCountThreads and at most one for each piece; or `wanted` where
/// positive (the CALLSUMS_THREADS setting), up to kMaxCountThreads.
int CountThreadsFor(uint64_t size, int processors, int wanted);

/// The CALLSUMS_THREADS setting read: true with `threads` set for a whole
/// number from 1 to kMaxCountThreads, decimal digits only, leading zeros
/// alike (04 is 4, 016 is 16); false for anything else.
bool ReadCountThreadsSetting(std::string_view text, int& threads);

/// The CALLSUMS_THREADS setting: its number, or 0 where unset or not one.
int WantedCountThreads();
