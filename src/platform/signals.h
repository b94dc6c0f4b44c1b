#pragma once

#include <pthread.h>

#include "platform/status.h"

/// Turns Ctrl-C (SIGINT), and a hang-up or termination request, into a break
/// request that the console takes at its next output, and that ends a wait
/// in a read (the handler does not restart it). Ignores SIGPIPE, so that a
/// write to a closed pipe fails and is reported.
void InstallBreakHandler();

/// True once after each break request, but never while the break is held.
bool TakeBreakRequest();

/// True while a break request waits to be taken; takes nothing.
bool StopPending();

/// What StopNowIfPending runs: the program's break path, which does not
/// return when it ends the run.
void SetStopAction(void (*action)());

/// Runs the stop action when a break request is pending, the break is not
/// held (HoldBreak), and the caller is the thread that installed the handler;
/// for loops that may go on for long without console output (a line that
/// never ends, a read that waits).
void StopNowIfPending();

/// True once a stop signal has come, whether its break request was taken or
/// not: for a step that ends early in its own way (dropping what it made)
/// and for the log's swap, which runs on a thread of its own.
bool StopRequested();

/// Forgets that a stop signal came: for tests that send several.
void ForgetStopRequest();

/// The first stop signal that came (SIGINT, SIGTERM, SIGHUP, SIGQUIT), or 0.
int StopSignalNumber();

/// True when the terminal sent that signal: its break key (Ctrl-C) for
/// SIGINT, a hang-up of its line for SIGHUP; false when a program did (kill).
bool StopCameFromTerminal();

/// Puts the break state back as it is at start: no request, no hold, no
/// stop action (the handler stays installed). The tests run it after each
/// test, so that none sees another's signal.
void ResetBreakState();

/// Holds back the break path until ReleaseBreak: a stop signal still comes
/// and StopRequested says so, but neither the console nor StopNowIfPending
/// takes it, so that a step that watches StopRequested ends in its own way,
/// leaving its files whole, before the break path runs.
void HoldBreak();
void ReleaseBreak();

/// What a step gives when it ended early because a stop was requested; the
/// run then takes the break path.
Status StoppedStatus();
bool IsStopped(const Status& status);

/// A write past the file-size limit (ulimit -f) then fails as a full disk
/// would, instead of ending the program with no word.
void IgnoreFileSizeSignal();

/// Starts a thread that takes no signals, so that the break key and the
/// others reach the thread that expects them. False when none can be had.
bool StartThreadWithoutSignals(pthread_t& thread, void* (*run)(void*), void* argument);
