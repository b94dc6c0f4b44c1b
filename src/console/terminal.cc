#include "console/terminal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "console/terminal_render.h"

using TerminalClock = std::chrono::steady_clock;

struct TerminalDisplay {
  int Fd = -1;
  const Screen* Source = nullptr;
  pthread_t Drawer{};

  // Under Lock: shared by the console operations and the drawing thread.
  std::mutex Lock;
  std::condition_variable Wake;
  bool Pending = false;
  int BellsPending = 0;
  bool Closing = false;

  // The drawing thread's own, and the closing thread's once it has ended.
  Screen Copy;
  TerminalPicture Shown;
  std::string Out;
  TerminalClock::time_point LastDraw;
  std::atomic<bool> Broken{false};
};

namespace {

// A change waits at most this long before it is drawn.
constexpr auto kDrawInterval = std::chrono::microseconds(1'000'000 / 30);
// How soon an idle drawing thread notices a resized or resumed terminal.
constexpr auto kIdleCheck = std::chrono::milliseconds(100);

// What the signal handlers need; one terminal is open at a time.
int g_fd = -1;
termios g_saved_modes;
termios g_run_modes;
volatile sig_atomic_t g_open = 0;
std::atomic<bool> g_repaint{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Signals whose default action ends the program: the terminal is given back
// first. The break signals are not here: they only ask the run to stop.
constexpr int kEndingSignals[] = {SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP,
                                  SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};
constexpr int kOwnSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
constexpr size_t kHandledCount = std::size(kEndingSignals) + std::size(kOwnSignals);
int g_handled[kHandledCount];
struct sigaction g_previous[kHandledCount];
size_t g_installed = 0;

void WriteRaw(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
}

// Leaves the terminal as it was found; safe inside a signal handler.
void GiveBackTerminal() {
  if (g_open == 0) return;
  static constexpr char kReset[] = "\x1b[0m\x1b[?25h";
  WriteRaw(g_fd, kReset, sizeof kReset - 1);
  tcflush(g_fd, TCIFLUSH);
  tcsetattr(g_fd, TCSANOW, &g_saved_modes);
}

void OnEndingSignal(int signal_number) {
  GiveBackTerminal();
  g_open = 0;
  // SA_RESETHAND has put the default action back; it follows the return.
  raise(signal_number);
}

void OnSuspend(int) {
  const int saved_errno = errno;
  GiveBackTerminal();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &suspend, nullptr);
  raise(SIGTSTP);
  // Continued: OnContinue has taken the terminal again.
  sigaction(SIGTSTP, &ours, nullptr);
  errno = saved_errno;
}

void OnContinue(int) {
  if (g_open == 0) return;
  const int saved_errno = errno;
  tcsetattr(g_fd, TCSANOW, &g_run_modes);
  static constexpr char kHide[] = "\x1b[?25l";
  WriteRaw(g_fd, kHide, sizeof kHide - 1);
  g_repaint = true;
  errno = saved_errno;
}

void OnResize(int) { g_repaint = true; }

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction previous {};
  sigaction(signal_number, nullptr, &previous);
  // A signal the program was started to ignore stays ignored.
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
  g_handled[g_installed] = signal_number;
  g_previous[g_installed] = previous;
  ++g_installed;
}

void InstallSignalActions() {
  g_installed = 0;
  for (int signal_number : kEndingSignals) Install(signal_number, OnEndingSignal, SA_RESETHAND);
  Install(SIGWINCH, OnResize, SA_RESTART);
  Install(SIGTSTP, OnSuspend, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
}

void RestoreSignalActions() {
  for (size_t i = 0; i < g_installed; ++i) sigaction(g_handled[i], &g_previous[i], nullptr);
  g_installed = 0;
}

// Should the program end by a path that skips closing, the terminal still
// gets its settings back.
void GiveBackAtExit() {
  GiveBackTerminal();
  g_open = 0;
}

void ReadTerminalSize(int fd, TerminalPicture& shown) {
  winsize size{};
  const bool known = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  shown.Columns = known ? size.ws_col : kScreenColumns;
  shown.Rows = known ? size.ws_row : kScreenRows;
}

// A terminal that stops taking output is left alone from then on; the run
// goes on and the screen lives on in memory.
void WriteOut(TerminalDisplay& terminal) {
  const char* bytes = terminal.Out.data();
  size_t size = terminal.Out.size();
  while (size > 0) {
    const ssize_t put = write(terminal.Fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      terminal.Broken = true;
      return;
    }
    bytes += put;
    size -= static_cast<size_t>(put);
  }
}

void AppendPending(TerminalDisplay& terminal, const Screen& cells, int bells) {
  if (g_repaint.exchange(false)) {
    ReadTerminalSize(terminal.Fd, terminal.Shown);
    AppendClearTerminal(terminal.Out, terminal.Shown);
  }
  AppendScreenChanges(terminal.Out, terminal.Shown, cells);
  terminal.Out.append(static_cast<size_t>(bells), '\a');
}

void* RunDrawer(void* argument) {
  TerminalDisplay& terminal = *static_cast<TerminalDisplay*>(argument);
  std::unique_lock<std::mutex> lock(terminal.Lock);
  while (!terminal.Closing) {
    if (!terminal.Pending && !g_repaint) {
      terminal.Wake.wait_for(lock, kIdleCheck);
      continue;
    }
    const TerminalClock::time_point due = terminal.LastDraw + kDrawInterval;
    if (TerminalClock::now() < due) {
      terminal.Wake.wait_until(lock, due);
      continue;
    }
    // Copy the cells while held, draw them after letting go.
    std::memcpy(terminal.Copy.Cells, terminal.Source->Cells, sizeof terminal.Copy.Cells);
    const int bells = terminal.BellsPending;
    terminal.BellsPending = 0;
    terminal.Pending = false;
    terminal.LastDraw = TerminalClock::now();
    lock.unlock();
    if (!terminal.Broken) {
      terminal.Out.clear();
      AppendPending(terminal, terminal.Copy, bells);
      WriteOut(terminal);
    }
    lock.lock();
  }
  return nullptr;
}

// The drawing thread takes no signals: the break key and the others reach
// the main thread, whose handlers expect them there.
bool StartDrawer(TerminalDisplay& terminal) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const int result = pthread_create(&terminal.Drawer, nullptr, RunDrawer, &terminal);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result == 0;
}

void GiveBackAndClose(TerminalDisplay& terminal) {
  tcflush(terminal.Fd, TCIFLUSH);
  tcsetattr(terminal.Fd, TCSANOW, &g_saved_modes);
  g_open = 0;
  RestoreSignalActions();
  close(terminal.Fd);
  g_fd = -1;
}

}  // namespace

TerminalDisplay* OpenTerminalDisplay(const Screen& screen) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // In the background of a terminal, taking it over would stop the program.
  if (tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return nullptr;
  }
  return OpenTerminalDisplayOn(fd, screen);
}

TerminalDisplay* OpenTerminalDisplayOn(int fd, const Screen& screen) {
  termios saved{};
  if (g_open != 0 || tcgetattr(fd, &saved) != 0) {
    close(fd);
    return nullptr;
  }
  termios run_modes = saved;
  run_modes.c_lflag &=
      ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE);
  // The break key would otherwise flush drawing that is on its way out.
  run_modes.c_lflag |= NOFLSH;
  if (tcsetattr(fd, TCSANOW, &run_modes) != 0) {
    close(fd);
    return nullptr;
  }
  g_fd = fd;
  g_saved_modes = saved;
  g_run_modes = run_modes;
  g_repaint = false;
  g_open = 1;
  InstallSignalActions();
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(GiveBackAtExit) == 0;

  auto* terminal = new TerminalDisplay;
  terminal->Fd = fd;
  terminal->Source = &screen;
  ReadTerminalSize(fd, terminal->Shown);
  AppendHideCursor(terminal->Out);
  AppendClearTerminal(terminal->Out, terminal->Shown);
  AppendScreenChanges(terminal->Out, terminal->Shown, screen);
  WriteOut(*terminal);
  if (!StartDrawer(*terminal)) {
    terminal->Out.clear();
    AppendLeaveTerminal(terminal->Out, terminal->Shown, screen);
    WriteOut(*terminal);
    GiveBackAndClose(*terminal);
    delete terminal;
    return nullptr;
  }
  return terminal;
}

void HoldTerminal(TerminalDisplay& terminal) { terminal.Lock.lock(); }

void ReleaseTerminal(TerminalDisplay& terminal) { terminal.Lock.unlock(); }

void RefreshTerminal(TerminalDisplay& terminal) {
  if (terminal.Pending || terminal.Broken.load(std::memory_order_relaxed)) return;
  terminal.Pending = true;
  terminal.Wake.notify_one();
}

void RingTerminalBell(TerminalDisplay& terminal) {
  ++terminal.BellsPending;
  RefreshTerminal(terminal);
}

bool CloseTerminalDisplay(TerminalDisplay* terminal) {
  if (terminal == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(terminal->Lock);
    terminal->Closing = true;
  }
  terminal->Wake.notify_one();
  pthread_join(terminal->Drawer, nullptr);
  // Only this thread is left: draw straight from the screen.
  if (!terminal->Broken) {
    terminal->Out.clear();
    AppendPending(*terminal, *terminal->Source, terminal->BellsPending);
    AppendLeaveTerminal(terminal->Out, terminal->Shown, *terminal->Source);
    WriteOut(*terminal);
  }
  GiveBackAndClose(*terminal);
  const bool shown = !terminal->Broken;
  delete terminal;
  return shown;
}
