#include "platform/signals.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace {

volatile sig_atomic_t g_break_requested = 0;
// Stays set once a stop signal came; read by the swap's thread too.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The break path is held: a step that must end in its own way does so first.
std::atomic<int> g_held{0};
void (*g_stop_action)() = nullptr;
pthread_t g_main_thread;
bool g_installed = false;

// The first stop signal and whether the terminal sent it (a key), for the
// transcript's words.
std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_stop_from_terminal{false};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int number, siginfo_t* info, void*) {
  int none = 0;
  if (g_stop_signal.compare_exchange_strong(none, number, std::memory_order_relaxed)) {
    // A terminal's keys raise their signal from the kernel; kill() from a user.
    g_stop_from_terminal.store(info != nullptr && info->si_code == SI_KERNEL,
                               std::memory_order_relaxed);
  }
  g_break_requested = 1;
  g_stop_requested.store(true, std::memory_order_relaxed);
}

// Never a failure report's number: it only says which path the run takes.
constexpr int kStoppedNumber = -1;

}  // namespace

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read that waits (a terminal, a pipe that never
  // writes) returns EINTR, and the reader looks at the request.
  action.sa_flags = SA_SIGINFO;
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
  if (g_break_requested == 0 || g_held.load(std::memory_order_relaxed) != 0) return false;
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

bool StopRequested() { return g_stop_requested.load(std::memory_order_relaxed); }

void ForgetStopRequest() {
  g_break_requested = 0;
  g_stop_requested.store(false, std::memory_order_relaxed);
  g_stop_signal.store(0, std::memory_order_relaxed);
  g_stop_from_terminal.store(false, std::memory_order_relaxed);
}

int StopSignalNumber() { return g_stop_signal.load(std::memory_order_relaxed); }

bool StopCameFromTerminal() { return g_stop_from_terminal.load(std::memory_order_relaxed); }

void ResetBreakState() {
  ForgetStopRequest();
  g_held.store(0, std::memory_order_relaxed);
  g_stop_action = nullptr;
}

void HoldBreak() { g_held.fetch_add(1, std::memory_order_relaxed); }

void ReleaseBreak() { g_held.fetch_sub(1, std::memory_order_relaxed); }

Status StoppedStatus() { return Status{kStoppedNumber, 0}; }

bool IsStopped(const Status& status) { return status.ErrorNumber == kStoppedNumber; }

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
