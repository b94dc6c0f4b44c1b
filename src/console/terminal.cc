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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "console/terminal_render.h"
#include "platform/signals.h"
#include "platform/whole_write.h"

struct TerminalDisplay {
  int Fd = -1;
  const Screen* Source = nullptr;
  pthread_t Drawer{};

  // Written by the console operations alone, with plain stores: Sequence is
  // odd while cells change and grows by two with every change, BellsRung
  // counts the bells rung so far.
  std::atomic<uint64_t> Sequence{0};
  std::atomic<uint64_t> BellsRung{0};
  // True while the drawing thread waits for a copy of the screen; whichever
  // thread makes the copy clears it. Changed only under Lock, looked at by
  // every change without it.
  std::atomic<bool> CopyWanted{false};

  // Under Lock: shared by the console operations and the drawing thread.
  std::mutex Lock;
  std::condition_variable Wake;
  bool HandedOver = false;
  bool Closing = false;

  // The screen as last copied, with its sequence and bell count. Written
  // under Lock while CopyWanted is set, read by the drawing thread once it
  // is clear.
  Screen Copy;
  uint64_t CopySequence = 0;
  uint64_t CopyBells = 0;

  // The drawing thread's own, and the closing thread's once it has ended.
  TerminalPicture Shown;
  std::string Out;
  uint64_t DrawnSequence = 0;
  uint64_t BellsDrawn = 0;
  bool Broken = false;
};

namespace {

// How often the drawing thread looks for changes, and for a resized or
// resumed terminal.
constexpr auto kDrawInterval = std::chrono::microseconds(1'000'000 / 30);
// How long it waits for a busy program to hand over a copy of the screen
// before it takes one itself.
constexpr auto kHandOverWait = std::chrono::milliseconds(2);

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

// Leaves the terminal as it was found; safe inside a signal handler.
void GiveBackTerminal() {
  if (g_open == 0) return;
  static constexpr char kReset[] = "\x1b[0m\x1b[?25h";
  (void)WriteWhole(g_fd, kReset, sizeof kReset - 1);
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
  (void)WriteWhole(g_fd, kHide, sizeof kHide - 1);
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
  if (WriteWhole(terminal.Fd, terminal.Out.data(), terminal.Out.size()) != 0) {
    terminal.Broken = true;
  }
}

void AppendPending(TerminalDisplay& terminal, const Screen& cells, uint64_t bells) {
  if (g_repaint.exchange(false)) {
    ReadTerminalSize(terminal.Fd, terminal.Shown);
    AppendClearTerminal(terminal.Out, terminal.Shown);
  }
  AppendScreenChanges(terminal.Out, terminal.Shown, cells);
  terminal.Out.append(static_cast<size_t>(bells), '\a');
}

// atomic_ref takes no const type; a load writes nothing.
uint8_t LoadByte(const uint8_t& byte) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(byte)).load(std::memory_order_relaxed);
}
static_assert(std::atomic_ref<uint8_t>::is_always_lock_free);

// Copies the screen when no change is under way; false when one was, or
// began before the copy was done. The cells are read with atomic loads
// between two reads of the sequence; the fences pair with those in
// MarkCellsChanging, so a byte stored by a later change shows in the
// second read.
bool CopyQuietScreen(TerminalDisplay& terminal) {
  const uint64_t before = terminal.Sequence.load(std::memory_order_acquire);
  if (before % 2 != 0) return false;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& from = terminal.Source->Cells[row][column];
      Cell& to = terminal.Copy.Cells[row][column];
      to.Byte = LoadByte(from.Byte);
      to.TextColour = LoadByte(from.TextColour);
      to.BackgroundColour = LoadByte(from.BackgroundColour);
    }
  }
  const uint64_t bells = terminal.BellsRung.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (terminal.Sequence.load(std::memory_order_relaxed) != before) return false;
  terminal.CopySequence = before;
  terminal.CopyBells = bells;
  return true;
}

// Gets a copy of the screen as it stands between two changes into
// terminal.Copy. A program busy changing cells hands one over at the end of
// its next change; one that changes none for a while (it computes, or waits
// in a system call) leaves the copy to this thread, and as it is quiet the
// copy comes out whole. Called and returns with `lock` held; false when
// the display closes.
bool TakeCopy(TerminalDisplay& terminal, std::unique_lock<std::mutex>& lock) {
  terminal.HandedOver = false;
  terminal.CopyWanted.store(true, std::memory_order_relaxed);
  bool copied = false;
  while (!copied) {
    copied = terminal.Wake.wait_for(lock, kHandOverWait,
                                    [&] { return terminal.HandedOver || terminal.Closing; });
    if (terminal.Closing) break;
    if (!copied) copied = CopyQuietScreen(terminal);
  }
  terminal.CopyWanted.store(false, std::memory_order_relaxed);
  return !terminal.Closing;
}

void* RunDrawer(void* argument) {
  TerminalDisplay& terminal = *static_cast<TerminalDisplay*>(argument);
  std::unique_lock<std::mutex> lock(terminal.Lock);
  while (!terminal.Wake.wait_for(lock, kDrawInterval, [&] { return terminal.Closing; })) {
    if (terminal.Broken) continue;
    // Only a hint of a change; the copy itself is taken with care.
    const bool changed =
        terminal.Sequence.load(std::memory_order_relaxed) != terminal.DrawnSequence;
    if (!changed && !g_repaint) continue;
    if (!TakeCopy(terminal, lock)) break;
    // Draw the copy after letting go: nothing writes it until the next TakeCopy.
    lock.unlock();
    terminal.Out.clear();
    AppendPending(terminal, terminal.Copy, terminal.CopyBells - terminal.BellsDrawn);
    terminal.DrawnSequence = terminal.CopySequence;
    terminal.BellsDrawn = terminal.CopyBells;
    WriteOut(terminal);
    lock.lock();
  }
  return nullptr;
}

// What the end of a change does when the drawing thread waits for a copy.
void HandOver(TerminalDisplay& terminal) {
  {
    std::lock_guard<std::mutex> lock(terminal.Lock);
    // The drawing thread may have taken a copy itself since it asked.
    if (!terminal.CopyWanted.load(std::memory_order_relaxed)) return;
    std::memcpy(terminal.Copy.Cells, terminal.Source->Cells, sizeof terminal.Copy.Cells);
    terminal.CopySequence = terminal.Sequence.load(std::memory_order_relaxed);
    terminal.CopyBells = terminal.BellsRung.load(std::memory_order_relaxed);
    terminal.CopyWanted.store(false, std::memory_order_relaxed);
    terminal.HandedOver = true;
  }
  terminal.Wake.notify_one();
}

// The drawing thread takes no signals: the break key and the others reach
// the main thread, whose handlers expect them there.
bool StartDrawer(TerminalDisplay& terminal) {
  return StartThreadWithoutSignals(terminal.Drawer, RunDrawer, &terminal);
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
  // Standard error decides, as for other programs that show progress: with
  // it sent to a file (2>&1 in a crontab line) the transcript goes there.
  if (isatty(STDERR_FILENO) == 0) return nullptr;
  const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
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

void MarkCellsChanging(TerminalDisplay& terminal) {
  const uint64_t sequence = terminal.Sequence.load(std::memory_order_relaxed);
  terminal.Sequence.store(sequence + 1, std::memory_order_relaxed);
  // No cell store that follows is seen before the odd sequence.
  std::atomic_thread_fence(std::memory_order_release);
}

void MarkCellsChanged(TerminalDisplay& terminal) {
  const uint64_t sequence = terminal.Sequence.load(std::memory_order_relaxed);
  terminal.Sequence.store(sequence + 1, std::memory_order_release);
  if (terminal.CopyWanted.load(std::memory_order_relaxed)) HandOver(terminal);
}

void RingTerminalBell(TerminalDisplay& terminal) {
  const uint64_t bells = terminal.BellsRung.load(std::memory_order_relaxed);
  terminal.BellsRung.store(bells + 1, std::memory_order_relaxed);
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
    AppendPending(*terminal, *terminal->Source,
                  terminal->BellsRung.load(std::memory_order_relaxed) - terminal->BellsDrawn);
    AppendLeaveTerminal(terminal->Out, terminal->Shown, *terminal->Source);
    WriteOut(*terminal);
  }
  GiveBackAndClose(*terminal);
  const bool shown = !terminal->Broken;
  delete terminal;
  return shown;
}
