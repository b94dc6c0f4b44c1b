#pragma once

#include <cstddef>

/// Writes all `size` bytes to `fd`, going on after an interrupted or short
/// write. 0, or the errno of the write that failed (EIO for one that wrote
/// nothing). Safe to call in a signal handler.
int WriteWhole(int fd, const char* bytes, size_t size);
