#pragma once

#include "console/console.h"
#include "platform/board_lock.h"
#include "platform/status.h"

/// How long a run waits, at most, for another run on the same board.
constexpr int kBoardWaitMilliseconds = 60 * 1000;

/// Takes the lock of the board in the current folder. While another run
/// holds it, says so in the window and tries again every few hundredths of
/// a second for `wait_ms` at most; the break key ends the wait as any output
/// would. Fails with error 5 when the other run outlasts the wait.
[[nodiscard]] Status WaitForBoard(Console& console, int wait_ms, BoardLock& lock);
