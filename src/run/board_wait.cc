#include "run/board_wait.h"

#include <time.h>

#include <cerrno>
#include <chrono>

#include "platform/error_numbers.h"
#include "run/run_sites.h"

namespace {

constexpr long kPollNanoseconds = 20 * 1000 * 1000;

void Pause() {
  const timespec pause{0, kPollNanoseconds};
  nanosleep(&pause, nullptr);
}

}  // namespace

Status WaitForBoard(Console& console, int wait_ms, BoardLock& lock) {
  int result = TryBoardLock(".", lock);
  if (result == -EWOULDBLOCK) {
    WriteText(console, "Another CALLSUMS run is busy on this board, waiting.......");
    EndLine(console);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (result == -EWOULDBLOCK && std::chrono::steady_clock::now() < give_up) {
      Pause();
      WriteText(console, "");  // where the break key is seen to
      result = TryBoardLock(".", lock);
    }
  }
  if (result == -EWOULDBLOCK) return Failure(kErrorAccessDenied, kSiteBoardLock);
  if (result < 0) return Failure(ErrorNumberFromOs(-result), kSiteBoardLock);
  return Success();
}
