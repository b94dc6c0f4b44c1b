// The terminal display in this process, on a pseudo-terminal whose other
// side the test reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "support/fake_terminal.h"

namespace {

struct PseudoTerminal {
  int Master = -1;
  int Slave = -1;
};

bool OpenPseudoTerminal(PseudoTerminal& pty, int columns, int rows) {
  pty.Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.Master < 0 || grantpt(pty.Master) != 0 || unlockpt(pty.Master) != 0) return false;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(pty.Master, TIOCSWINSZ, &size);
  pty.Slave = open(ptsname(pty.Master), O_RDWR | O_NOCTTY);
  return pty.Slave >= 0;
}

// Reads what the display sends until `done` says it is there. Gives up
// after a few seconds so that a display that never draws fails the test
// rather than hanging it.
bool ReadUntil(int master, std::string& output, const std::function<bool()>& done) {
  char buffer[65536];
  for (int round = 0; round < 250; ++round) {
    if (done()) return true;
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    output.append(buffer, static_cast<size_t>(got));
  }
  return done();
}

FakeTerminal Fed(const std::string& output, int columns, int rows) {
  FakeTerminal terminal = MakeFakeTerminal(columns, rows);
  FeedFakeTerminal(terminal, output);
  return terminal;
}

#define OPEN_OR_SKIP(pty, columns, rows)         \
  PseudoTerminal pty;                            \
  if (!OpenPseudoTerminal(pty, columns, rows)) { \
    GTEST_SKIP() << "no pseudo-terminals here";  \
  }

TEST(TerminalDisplay, AChangeIsDrawnWithoutAnyFurtherConsoleCall) {
  OPEN_OR_SKIP(pty, 80, 25);
  Console console;
  console.Terminal = OpenTerminalDisplayOn(dup(pty.Slave), console.Buffer);
  ASSERT_NE(console.Terminal, nullptr);
  // Enough calls in a row that most of them are gathered, then silence.
  for (int number = 1; number <= 20000; ++number) {
    MoveCursor(console, 1, 1);
    WriteText(console, number);
  }
  WriteText(console, "\a");
  std::string output;
  EXPECT_TRUE(ReadUntil(pty.Master, output,
                        [&] {
                          const FakeTerminal terminal = Fed(output, 80, 25);
                          return FakeTerminalRows(terminal)[0] == "20000" && terminal.Bells == 1;
                        }))
      << "shown: " << FakeTerminalRows(Fed(output, 80, 25))[0];
  EXPECT_TRUE(CloseTerminalDisplay(console.Terminal));
  close(pty.Master);
  close(pty.Slave);
}

TEST(TerminalDisplay, EchoIsOffDuringTheRunAndTheSettingsComeBack) {
  OPEN_OR_SKIP(pty, 80, 25);
  termios before{};
  tcgetattr(pty.Slave, &before);
  Console console;
  console.Terminal = OpenTerminalDisplayOn(dup(pty.Slave), console.Buffer);
  ASSERT_NE(console.Terminal, nullptr);
  termios during{};
  tcgetattr(pty.Slave, &during);
  EXPECT_EQ(during.c_lflag & (ECHO | ECHOCTL | ECHONL), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl-C still raises the break
  EXPECT_NE(during.c_lflag & ICANON, 0u);
  const char typed[] = "keys\r";
  ASSERT_EQ(write(pty.Master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
  EXPECT_TRUE(CloseTerminalDisplay(console.Terminal));
  termios after{};
  tcgetattr(pty.Slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  int unread = -1;
  ioctl(pty.Slave, FIONREAD, &unread);
  EXPECT_EQ(unread, 0);
  close(pty.Master);
  close(pty.Slave);
}

TEST(TerminalDisplay, AResizedTerminalIsDrawnAnewInItsNewSize) {
  OPEN_OR_SKIP(pty, 80, 25);
  Console console;
  console.Terminal = OpenTerminalDisplayOn(dup(pty.Slave), console.Buffer);
  ASSERT_NE(console.Terminal, nullptr);
  for (int row = 1; row <= 12; ++row) {
    MoveCursor(console, 1, row);
    WriteText(console, std::string(80, static_cast<char>('a' + row - 1)));
  }
  std::string output;
  ASSERT_TRUE(ReadUntil(pty.Master, output, [&] {
    return FakeTerminalRows(Fed(output, 80, 25))[11] == std::string(80, 'l');
  }));
  winsize smaller{};
  smaller.ws_col = 40;
  smaller.ws_row = 10;
  ioctl(pty.Master, TIOCSWINSZ, &smaller);
  raise(SIGWINCH);  // what the kernel sends the terminal's foreground programs
  std::string redrawn;
  std::vector<std::string> expected;
  for (int row = 1; row <= 10; ++row)
    expected.push_back(std::string(40, static_cast<char>('a' + row - 1)));
  EXPECT_TRUE(ReadUntil(pty.Master, redrawn,
                        [&] { return FakeTerminalRows(Fed(redrawn, 40, 10)) == expected; }));
  EXPECT_EQ(Fed(redrawn, 40, 10).Faults, std::vector<std::string>{});
  EXPECT_TRUE(CloseTerminalDisplay(console.Terminal));
  close(pty.Master);
  close(pty.Slave);
}

TEST(TerminalDisplay, ATerminalThatStopsTakingOutputIsLeftAlone) {
  OPEN_OR_SKIP(pty, 80, 25);
  Console console;
  console.Terminal = OpenTerminalDisplayOn(dup(pty.Slave), console.Buffer);
  ASSERT_NE(console.Terminal, nullptr);
  close(pty.Master);  // the terminal goes away; writes now fail
  for (int number = 1; number <= 1000; ++number) {
    MoveCursor(console, 1, 1);
    WriteText(console, number);
    EndLine(console);
  }
  WriteText(console, "still here");
  EXPECT_FALSE(CloseTerminalDisplay(console.Terminal));
  EXPECT_EQ(ScreenRowBytes(console, 1).substr(0, 4), "1000");
  EXPECT_EQ(ScreenRowBytes(console, 2).substr(0, 10), "still here");
  close(pty.Slave);
}

}  // namespace
