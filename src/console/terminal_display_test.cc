// The terminal display in this process, on a pseudo-terminal whose other
// side the test reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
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

// A row that shows `round` and nothing else: its eight digits nine times.
std::string RoundRow(int round) {
  std::string digits = std::to_string(round);
  digits.insert(0, 8 - digits.size(), '0');
  std::string row;
  for (int copy = 0; copy < 9; ++copy) row += digits;
  return row;
}

// Reads all the display sends on a thread of its own, so that a burst of
// output never waits for the test, until Finish.
struct PseudoTerminalReader {
  std::string Output;
  std::atomic<bool> Stop{false};
  std::thread Reader;
};

void StartReading(PseudoTerminalReader& reader, int master) {
  reader.Reader = std::thread([&reader, master] {
    char buffer[65536];
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) {
        if (reader.Stop) return;
        continue;
      }
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return;
      reader.Output.append(buffer, static_cast<size_t>(got));
    }
  });
}

// Called once everything has been sent: reads what is still on its way.
std::string FinishReading(PseudoTerminalReader& reader) {
  reader.Stop = true;
  reader.Reader.join();
  return reader.Output;
}

// Every draw ends with the bells rung since the last one, so what the
// terminal shows at a bell is one whole copy of the screen.
TEST(TerminalDisplay, EachBellRingsWithTheTextWrittenBeforeItAndNoHalfChange) {
  OPEN_OR_SKIP(pty, 80, 25);
  Console console;
  console.Terminal = OpenTerminalDisplayOn(dup(pty.Slave), console.Buffer);
  ASSERT_NE(console.Terminal, nullptr);
  PseudoTerminalReader reader;
  StartReading(reader, pty.Master);
  constexpr int kRounds = 500000;
  for (int round = 1; round <= kRounds; ++round) {
    MoveCursor(console, 1, 1);
    WriteText(console, RoundRow(round));
    WriteText(console, "\a");
    // Pauses now shorter, now longer than the drawing thread waits for a
    // copy to be handed over, so that it also takes copies itself.
    if (round % 25000 == 0) usleep(round % 50000 == 0 ? 1000 : 3000);
  }
  EXPECT_TRUE(CloseTerminalDisplay(console.Terminal));
  const std::string output = FinishReading(reader);

  FakeTerminal terminal = MakeFakeTerminal(80, 25);
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\a', start);
    if (end != std::string::npos) end = output.find_first_not_of('\a', end);
    if (end == std::string::npos) end = output.size();
    FeedFakeTerminal(terminal, std::string_view(output).substr(start, end - start));
    start = end;
    // The text written before the last bell is there, and the next at most.
    const std::string shown = FakeTerminalRows(terminal)[0];
    const int round = std::atoi(shown.substr(0, 8).c_str());
    EXPECT_EQ(shown, RoundRow(round)) << "at bell " << terminal.Bells;
    EXPECT_TRUE(round == terminal.Bells || round == terminal.Bells + 1)
        << "the row of round " << round << " at bell " << terminal.Bells;
  }
  EXPECT_EQ(terminal.Bells, kRounds);
  EXPECT_EQ(FakeTerminalRows(terminal)[0], RoundRow(kRounds));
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
