/*
 * Takes the board's lock in the current folder, trying again while another run holds it, and words
 * that wait for the transcript. WaitForBoard hands the time out through `waited_ms`, which
 * DescribeBoardWait can turn into a line; -1 stands for no wait in both.
 */
#include "run/board_wait.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/error_numbers.h"
#include "run/run_sites.h"

namespace {

constexpr long kPollNanoseconds = 20 * 1000 * 1000;

void Pause() {
  const timespec pause{0, kPollNanoseconds};
  // A signal may cut the sleep short, which does no harm: the caller's loop goes by the clock, not
  // by counting pauses.
  nanosleep(&pause, nullptr);
}

}  // namespace

Status WaitForBoard(Console& console, int wait_ms, BoardLock& lock, long& waited_ms,
                    std::string& holder) {
  waited_ms = -1;
  int result = TryBoardLock(".", lock);
  if (result == -EWOULDBLOCK) {
    const auto started = std::chrono::steady_clock::now();
    WriteText(console, "Another CALLSUMS run is busy on this board, waiting.......");
    EndLine(console);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (result == -EWOULDBLOCK && std::chrono::steady_clock::now() < give_up) {
      Pause();
      CheckBreak(console);
      result = TryBoardLock(".", lock);
    }
    // Set before the result is judged, so a wait that ended in failure is measured too.
    waited_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
  }
  if (result == -EWOULDBLOCK) {
    holder = DescribeLockHolder(lock);
    return Failure(kErrorAccessDenied, kSiteBoardLock);
  }
  if (result < 0) return FailureFromOs(-result, kSiteBoardLock);
  return Success();
}

std::string DescribeBoardWait(long waited_ms) {
  if (waited_ms < 0) return "";
  char line[128];
  // Tenths are cut off, not rounded: 12345 gives 12 and 345 / 100 = 3, so "12.3 s".
  std::snprintf(line, sizeof line,
                "callsums: another run was busy on this board; this one waited %ld.%ld s for it\n",
                waited_ms / 1000, waited_ms % 1000 / 100);
  return line;
}
