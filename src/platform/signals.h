#pragma once

#include <pthread.h>

/// Turns Ctrl-C (SIGINT), and a hang-up or termination request, into a break
/// request that the console takes at its next output, and that ends a wait
/// in a read (the handler does not restart it). Ignores SIGPIPE, so that a
/// write to a closed pipe fails and is reported.
void InstallBreakHandler();

/// True once after each break request.
bool TakeBreakRequest();

/// True while a break request waits to be taken; takes nothing.
bool StopPending();

/// What StopNowIfPending runs: the program's break path, which does not
/// return when it ends the run.
void SetStopAction(void (*action)());

/// Runs the stop action when a break request is pending, the stop signals
/// are not held, and the caller is the thread that installed the handler;
/// for loops that may go on for long without console output (a line that
/// never ends, a read that waits).
void StopNowIfPending();

/// Holds back the catchable stop signals until ReleaseStopSignals, so that a
/// step that must not be cut in the middle runs to its end first.
void HoldStopSignals();
void ReleaseStopSignals();

/// A write past the file-size limit (ulimit -f) then fails as a full disk
/// would, instead of ending the program with no word.
void IgnoreFileSizeSignal();

/// Starts a thread that takes no signals, so that the break key and the
/// others reach the thread that expects them. False when none can be had.
bool StartThreadWithoutSignals(pthread_t& thread, void* (*run)(void*), void* argument);
