#include "platform/signals.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace {

volatile sig_atomic_t g_break_requested = 0;
// The stop signals are held: a step that must not be cut runs to its end.
std::atomic<int> g_held{0};
void (*g_stop_action)() = nullptr;
pthread_t g_main_thread;
bool g_installed = false;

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
  // No SA_RESTART: a read that waits (a terminal, a pipe that never
  // writes) returns EINTR, and the reader looks at the request.
  action.sa_flags = 0;
  g_main_thread = pthread_self();
  g_installed = true;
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

void SetStopAction(void (*action)()) { g_stop_action = action; }

void StopNowIfPending() {
  if (g_break_requested == 0 || g_stop_action == nullptr || !g_installed) return;
  if (g_held.load(std::memory_order_relaxed) != 0) return;
  if (!pthread_equal(pthread_self(), g_main_thread)) return;
  g_stop_action();
}

void HoldStopSignals() {
  const sigset_t set = StopSignals();
  g_held.fetch_add(1, std::memory_order_relaxed);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseStopSignals() {
  const sigset_t set = StopSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  g_held.fetch_sub(1, std::memory_order_relaxed);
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
