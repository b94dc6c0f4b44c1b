#pragma once

#include <cstdint>

#include "log/count/tally.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// The most parts, and so threads, one count is split into.
constexpr int kMaxCountParts = 16;

/// Where the log is cut into parts: part k starts at the first line start
/// at or after `At[k]` and takes every line that starts before the next
/// part's cut. `At[0]` is 0 and the cuts rise.
struct LogCuts {
  uint64_t At[kMaxCountParts] = {};
  int Parts = 1;
};

/// `parts` cuts (1 to kMaxCountParts) of about equal size in a log of
/// `size` bytes, each on a page boundary, so that every read of a part
/// starts on one.
LogCuts EvenCuts(uint64_t size, int parts);

/// Called on the counting thread now and then with the lines counted so
/// far, a number that rises to the final LinesRead.
using ShowProgress = void (*)(void* context, int64_t lines_read);

/// Counts the log open at `fd` from its first byte, each part on a thread of
/// its own that reads it with PRead through its own page-aligned buffer, by
/// the reading rules of log lines; the parts' counts are added to `tally` in
/// file order, up to the first byte 26 in the log. The figures are those of
/// ClassifyNextLine over every line. Reads fail at `read_site`; the failure
/// given is that of the first part whose lines count.
[[nodiscard]] Status CountLogInParts(FileSystem& files, int fd, uint32_t read_site,
                                     const LogCuts& cuts, Tally& tally, ShowProgress show,
                                     void* context);

/// How many parts a log of `size` bytes is worth splitting into: one per
/// processor, at most kMaxCountParts, and none that would count less than a
/// few MiB. `wanted`, where positive (the
/// CALLSUMS_THREADS setting), is taken instead, up to kMaxCountParts.
int CountPartsFor(uint64_t size, int processors, int wanted);

/// The CALLSUMS_THREADS setting: a positive number, or 0 where unset or
/// not a number.
int WantedCountThreads();
