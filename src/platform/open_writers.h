#pragma once

#include <sys/stat.h>

/// True when a process has the file `file` describes (its device and inode)
/// open for writing, as far as /proc shows it: every process of the same
/// user, or every process at all to root, but this one. Without /proc, false.
bool HeldOpenForWriting(const struct stat& file);

/// Closes the descriptors above 2 that this process holds `file` open for
/// writing through: ones it was started with, which it never writes
/// through, and which would keep a read lease on the file away. Gives how
/// many it closed.
int CloseInheritedWriters(const struct stat& file);
