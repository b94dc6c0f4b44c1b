#include "platform/signals.h"

#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace {

volatile sig_atomic_t g_break_requested = 0;

void OnStopSignal(int) { g_break_requested = 1; }

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

}  // namespace

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal the program was started to ignore stays ignored: under
    // nohup a hang-up does not stop the run, nor Ctrl-C a background job.
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
  // A write to a pipe whose reader has gone then fails with EPIPE, which is
  // reported like any failed write, instead of ending the run unreported.
  signal(SIGPIPE, SIG_IGN);
}

bool TakeBreakRequest() {
  if (g_break_requested == 0) return false;
  g_break_requested = 0;
  return true;
}

bool StopPending() { return g_break_requested != 0; }

void HoldStopSignals() {
  const sigset_t set = StopSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseStopSignals() {
  const sigset_t set = StopSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

bool StartThreadWithoutSignals(pthread_t& thread, void* (*run)(void*), void* argument) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const bool started = pthread_create(&thread, nullptr, run, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}
