#pragma once

#include <cstdint>

#include "platform/file_system.h"

/// How long a stopped run may spend freeing the blocks of a file it drops.
/// The kernel frees a file's blocks and pages in the call that removes its
/// last name or closes it, about 150 ms a GiB here: a run stopped in the copy
/// of a large log would take longer than the stop's 100 ms to end.
constexpr int64_t kStopFreeingMicroseconds = 40 * 1000;
/// It frees them from the file's end this many bytes at a time, each step
/// a few milliseconds.
constexpr uint64_t kFreeingStepBytes = 32 * 1024 * 1024;

/// Shortens the file open at `fd` from its end, a step at a time, until it
/// is empty or `microseconds` have gone by. True when it is empty: removing
/// its name then costs next to nothing. Otherwise what is left stays for a
/// later run to remove.
bool EmptyWithinBound(FileSystem& files, int fd, int64_t microseconds);
