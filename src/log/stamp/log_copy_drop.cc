/*
 * Truncates an open file in steps, asking a steady clock only before each cut, so a slow cut can
 * overrun the limit.
 */
#include "log/stamp/log_copy_drop.h"

#include <sys/stat.h>

#include <chrono>

bool EmptyWithinBound(FileSystem& files, int fd, int64_t microseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(microseconds);
  struct stat st {};
  if (fd < 0 || files.StatOpen(fd, &st) < 0) return false;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  while (size > 0) {
    if (Clock::now() >= until) return false;
    // Unsigned, so a remainder such as 12345 goes to 0 rather than wrapping.
    size = size > kFreeingStepBytes ? size - kFreeingStepBytes : 0;
    if (files.Truncate(fd, size) < 0) return false;
  }
  return true;
}
