#pragma once

#include <string>

#include "console/console.h"
#include "platform/board_lock.h"
#include "platform/status.h"

/// How long a run waits, at most, for another run on the same board.
constexpr int kBoardWaitMilliseconds = 60 * 1000;

/// Takes the lock of the board in the current folder. While another run
/// holds it, says so in the window and tries again every few hundredths of
/// a second for `wait_ms` at most; the break key ends the wait as any output
/// would. Fails with error 5 when the other run outlasts the wait, and
/// then sets `holder` to who holds the lock where /proc shows it.
/// Sets `waited_ms` to how long it waited for the other run, or -1 when the
/// board was free at once.
[[nodiscard]] Status WaitForBoard(Console& console, int wait_ms, BoardLock& lock,
                                  long& waited_ms, std::string& holder);

/// The transcript's line that says a run waited `waited_ms` for another one
/// (the window's wait line is cleared for the count); empty for -1.
std::string DescribeBoardWait(long waited_ms);
