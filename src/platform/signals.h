#pragma once

#include <pthread.h>

/// Turns Ctrl-C (SIGINT), and a hang-up or termination request, into a break
/// request that the console takes at its next output. Ignores SIGPIPE, so
/// that a write to a closed pipe fails and is reported.
void InstallBreakHandler();

/// True once after each break request.
bool TakeBreakRequest();

/// True while a break request waits to be taken, without taking it: for
/// work that must stop soon and leave the break to the console.
bool StopPending();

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
