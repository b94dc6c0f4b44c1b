#pragma once

#include <string>

/// An exclusive advisory lock on a board folder, held through an open
/// descriptor of the folder itself: no lock file is ever made, and the lock
/// ends with the process that holds it, however that ends. Released when the
/// value goes.
struct BoardLock {
  int Fd = -1;

  BoardLock() = default;
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;
  ~BoardLock();
};

/// One try, without waiting, to lock `folder` in `lock`. 0 when taken (or
/// when the folder's file system keeps no locks, or the folder may not be
/// read, so there is nothing to wait for), -EWOULDBLOCK while another
/// process holds it, or the negative errno of a folder that cannot be opened.
int TryBoardLock(const char* folder, BoardLock& lock);

/// Gives the lock up; nothing when it is not held.
void ReleaseBoardLock(BoardLock& lock);

/// Who holds the lock on the folder open in `lock`, as /proc/locks shows it:
/// "sleep (process 4711)"; empty where /proc does not tell.
std::string DescribeLockHolder(const BoardLock& lock);

/// The command name of process `pid` (/proc/<pid>/comm, without its line
/// end); empty where it cannot be read.
std::string ProcessCommandName(long pid);
