#pragma once

#include <cstddef>

/// Writes all `size` bytes to `fd`, going on after an interrupted or short
/// write. 0, or the errno of the write that failed (EIO for one that wrote
/// nothing). Safe to call in a signal handler.
int WriteWhole(int fd, const char* bytes, size_t size);

/// WriteWhole for the run's last words on a pipe that may have stopped
/// taking bytes: each piece waits at most `bound_ms` for room, else the
/// write gives up with ETIMEDOUT, so that a reader that never reads cannot
/// hold the program at its end.
int WriteWholeWithin(int fd, const char* bytes, size_t size, int bound_ms);
