// The real program on an 80x25 pseudo-terminal, for the tests of what
// reaches the terminal and of how a break ends the run: the run itself, what
// it left on the terminal, and a board log long enough to act during.
#pragma once

#include <termios.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/board_dir.h"
#include "support/fake_terminal.h"

constexpr char kTerminalConfig[] = "Test BBS\r\nskipped\r\nplain.bbs\r\nansi.bbs\r\n";
constexpr char kTerminalStampLine[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n";

// A log long enough that the run is still counting when the test acts,
// with the count kept on one thread (a split count is over too soon) for as
// long as the test runs.
struct OneCountingThread {
  OneCountingThread() { setenv("CALLSUMS_THREADS", "1", 1); }
  ~OneCountingThread() { unsetenv("CALLSUMS_THREADS"); }
};
// Lines that each hold the start of a keyword, so that even a fast count on
// one thread takes a while over them (a log of bare line ends it passes by
// whole words).
std::string LongLog(size_t lines = 20'000'000);

// What the test does with the terminal as output arrives: it sees all the
// output so far and the terminal's master side. Returns false to stop
// reading (the master is then closed).
using TerminalAction = std::function<bool(const std::string& output, int master)>;

struct TerminalRun {
  int ExitCode = -1;
  std::string Output;  // everything the program sent to the terminal
  std::string Stdout;
  std::string Stderr;
  termios Before{};
  termios After{};
  int UnreadInput = -1;  // bytes typed but never read
};

struct TerminalOptions {
  bool IgnoreHangUp = false;
  bool StderrToFile = false;  // standard error to a file, not to the terminal
  TerminalAction Action;
};

// Runs the program in `dir` with an 80x25 pseudo-terminal as its controlling
// terminal; standard output and error go to files. False when the system
// has no pseudo-terminals.
bool RunOnTerminal(const BoardDir& dir, const TerminalOptions& options, TerminalRun& run);

std::string ReadWhole(const std::string& path);

void ExpectSameSettings(const termios& before, const termios& after);

// The terminal as the output left it.
FakeTerminal Shown(const std::string& output);

#define SKIP_WITHOUT_TERMINALS(ran) \
  if (!(ran)) GTEST_SKIP() << "no pseudo-terminals here"
