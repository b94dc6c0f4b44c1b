#pragma once

// A log mapped a window at a time, and the fault a mapped file gives where
// it shrank under the count (SIGBUS): caught on the counting thread, which
// then gives up the mapping so that the count reads instead.
//
// Each counting thread keeps one address range; each window of the log is
// mapped over it (MAP_FIXED, sequential advice), and what lies
// past the file's last page is mapped to zeros, so that the marks' read-ahead
// past the text's end never faults. Only a window's pages are resident at a
// time, so the memory stays that of a read buffer.

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

/// The address range of a thread's windows.
constexpr size_t kPieceWindowBytes = 80 * 1024;

/// A window's range reserved (zeros, read-only), or nullptr.
char* ReservePieceWindow();
void ReleasePieceWindow(char* window);

/// Maps `bytes` (at most kPieceWindowBytes) of the file at `fd` from
/// `offset` (a page boundary) at `window`, and zeros after them; the
/// file's size seen is `file_size`, past which nothing of it is mapped.
[[nodiscard]] bool MapPieceWindow(char* window, int fd, uint64_t offset, size_t bytes,
                                  uint64_t file_size);

/// While one lives, a SIGBUS on a thread inside RunCatchingBusFaults returns
/// there; others are left to the default action. One at a time.
struct BusFaultCatcher {
  BusFaultCatcher();
  ~BusFaultCatcher();
  BusFaultCatcher(const BusFaultCatcher&) = delete;
  BusFaultCatcher& operator=(const BusFaultCatcher&) = delete;
};

/// Runs `run(argument)` on this thread; false where it was cut off by a
/// SIGBUS (a mapped file shrank), its work then not whole. `run` must hold
/// no lock nor own memory while it may fault.
bool RunCatchingBusFaults(void (*run)(void*), void* argument);
