#pragma once

#include <sys/types.h>

#include "support/board_dir.h"

/// Starts the built callsums in `dir` as RunProgram does, but does not wait:
/// the test may signal it. Its output goes nowhere.
pid_t StartProgram(const BoardDir& dir);

/// Waits for a started program; its exit code, or -signal when a signal ended it.
int WaitForProgram(pid_t program);
