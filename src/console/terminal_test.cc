// The real program on a pseudo-terminal: what reaches the terminal, what it
// is left with, and how the run ends when the terminal or the operator
// interferes.
#include "console/terminal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/board_dir.h"
#include "support/fake_terminal.h"

namespace {

constexpr char kConfig[] = "Test BBS\r\nskipped\r\nplain.bbs\r\nansi.bbs\r\n";
constexpr char kStampLine[] =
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
std::string LongLog(size_t lines = 20'000'000) {
  std::string log = kStampLine;
  log.reserve(log.size() + 4 * lines);
  for (size_t line = 0; line < lines; ++line) log += "Upl\r";
  return log;
}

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

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void DrainInto(int master, std::string& output, int timeout_ms) {
  char buffer[65536];
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, timeout_ms) > 0) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return;
    output.append(buffer, static_cast<size_t>(got));
    timeout_ms = 0;
  }
}

// Standard output goes to a file; standard error to the terminal, as typed
// at a prompt, unless the options send it to a file.
void RunProgramIn(const BoardDir& dir, const std::string& slave_name,
                  const TerminalOptions& options) {
  dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
  dup2(open(dir.PathOf("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
  const std::string err_path = options.StderrToFile ? dir.PathOf("stderr.txt") : slave_name;
  dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
  if (options.IgnoreHangUp) signal(SIGHUP, SIG_IGN);
  if (chdir(dir.Path.c_str()) != 0) _exit(126);
  execl(CALLSUMS_BINARY, "callsums", static_cast<char*>(nullptr));
  _exit(127);
}

// The terminal is hung up once the process that leads its session ends, so a
// go-between leads it: it runs the program, reports how it ended and waits
// until the test has looked at the terminal.
[[noreturn]] void LeadSession(const std::string& slave_name, const BoardDir& dir,
                              const TerminalOptions& options, int status_out, int release_in) {
  setsid();
  const int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
  if (tty < 0) _exit(126);
  close(tty);
  const pid_t program = fork();
  if (program == 0) {
    close(status_out);
    close(release_in);
    RunProgramIn(dir, slave_name, options);
  }
  for (int signal_number : {SIGINT, SIGHUP, SIGQUIT}) signal(signal_number, SIG_IGN);
  int wait_status = 0;
  waitpid(program, &wait_status, 0);
  if (write(status_out, &wait_status, sizeof wait_status) != sizeof wait_status) _exit(1);
  char ignored;
  while (read(release_in, &ignored, 1) > 0) {
  }
  _exit(0);
}

// Runs the program in `dir` with an 80x25 pseudo-terminal as its controlling
// terminal; standard output and error go to files. False when the system
// has no pseudo-terminals.
bool RunOnTerminal(const BoardDir& dir, const TerminalOptions& options, TerminalRun& run) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const std::string slave_name = ptsname(master);
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  ioctl(master, TIOCSWINSZ, &size);
  // The test's own view of the terminal, for its settings and typed input.
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  int status_pipe[2];
  int release_pipe[2];
  if (slave < 0 || pipe(status_pipe) != 0 || pipe(release_pipe) != 0) return false;
  tcgetattr(slave, &run.Before);
  const pid_t leader = fork();
  if (leader == 0) {
    close(master);
    close(slave);
    close(status_pipe[0]);
    close(release_pipe[1]);
    LeadSession(slave_name, dir, options, status_pipe[1], release_pipe[0]);
  }
  close(status_pipe[1]);
  close(release_pipe[0]);
  bool reading = true;
  int wait_status = 0;
  for (;;) {
    if (reading) {
      DrainInto(master, run.Output, 20);
      if (options.Action && !options.Action(run.Output, master)) {
        reading = false;
        close(master);
      }
    }
    pollfd ended{status_pipe[0], POLLIN, 0};
    if (poll(&ended, 1, reading ? 0 : 20) > 0) {
      if (read(status_pipe[0], &wait_status, sizeof wait_status) != sizeof wait_status) {
        wait_status = -1;
      }
      break;
    }
  }
  if (reading) DrainInto(master, run.Output, 0);
  run.ExitCode = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
  tcgetattr(slave, &run.After);
  ioctl(slave, FIONREAD, &run.UnreadInput);
  if (reading) close(master);
  close(release_pipe[1]);
  waitpid(leader, nullptr, 0);
  close(status_pipe[0]);
  close(slave);
  run.Stdout = ReadWhole(dir.PathOf("stdout.txt"));
  run.Stderr = ReadWhole(dir.PathOf("stderr.txt"));
  return true;
}

void ExpectSameSettings(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
}

FakeTerminal Shown(const std::string& output) {
  FakeTerminal terminal = MakeFakeTerminal(80, 25);
  FeedFakeTerminal(terminal, output);
  return terminal;
}

std::string Repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::vector<std::string> BannerRows() {
  const std::string margin(8, ' ');
  return {
      margin + " ╓" + Repeat("─", 59) + "╖",
      margin + " ║  CALLSUMS v2.6  Statistics Generator For the Spitfire BBS ║",
      margin + " ║   Counts the caller log and writes the board's bulletins  ║",
      margin + " ║     Plain and ANSI colour statistics for every caller     ║",
      margin + " ╙" + Repeat("─", 59) + "╜",
  };
}

#define SKIP_WITHOUT_TERMINALS(ran) \
  if (!(ran)) GTEST_SKIP() << "no pseudo-terminals here"

TEST(TerminalRun, ANormalRunLeavesItsScreenAndTheSettingsAsTheyWere) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", std::string(kStampLine) + "one\r\ntwo\r\n");
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, {}, run));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr, "");  // the screen is on the terminal, no transcript
  const FakeTerminal terminal = Shown(run.Output);
  EXPECT_EQ(terminal.Faults, std::vector<std::string>{});
  std::vector<std::string> expected = BannerRows();
  for (const char* row :
       {"", "Processing Line: 3", "", "Writing Ascii Bulletin....DONE!",
        "Writing Ansi Bulletin.....DONE!", "", "CALLSUMS Finished, Have a Nice Day!!"}) {
    expected.push_back(row);
  }
  expected.resize(25);
  EXPECT_EQ(FakeTerminalRows(terminal), expected);
  EXPECT_EQ(FakeTerminalCell(terminal, 9, 1).Text, 93);
  EXPECT_EQ(FakeTerminalCell(terminal, 9, 1).Background, 45);
  EXPECT_EQ(FakeTerminalCell(terminal, 8, 1).Background, 49);
  EXPECT_EQ(FakeTerminalCell(terminal, 1, 7).Text, 93);
  EXPECT_EQ(FakeTerminalCell(terminal, 1, 7).Background, 40);
  // The next prompt comes on the row below the farewell, in the terminal's colours.
  EXPECT_EQ(terminal.CursorColumn, 1);
  EXPECT_EQ(terminal.CursorRow, 13);
  EXPECT_TRUE(terminal.CursorVisible);
  EXPECT_EQ(terminal.Text, 39);
  EXPECT_EQ(terminal.Background, 49);
  ExpectSameSettings(run.Before, run.After);
}

// The board is held locked by the test, so the run waits for it, surely
// still going when the keys come, however busy the machine is.
TEST(TerminalRun, BreakKeyEndsTheRunWith255AndDropsTypedKeys) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", std::string(kStampLine) + "Connected at 2400 baud\r\n");
  const int board = open(dir.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(board, 0);
  ASSERT_EQ(flock(board, LOCK_EX), 0);
  bool typed = false;
  TerminalOptions options;
  options.Action = [&typed](const std::string& output, int master) {
    if (!typed && output.find("busy on this board") != std::string::npos) {
      // Echo is off: the keys must neither show nor reach the next program.
      const char keys[] = "echo typed\r\x03";
      EXPECT_EQ(write(master, keys, sizeof keys - 1), static_cast<ssize_t>(sizeof keys - 1));
      typed = true;
    }
    return true;
  };
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, options, run));
  EXPECT_TRUE(typed);
  EXPECT_EQ(run.ExitCode, 255);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr, "");
  const FakeTerminal terminal = Shown(run.Output);
  EXPECT_EQ(terminal.Faults, std::vector<std::string>{});
  const std::vector<std::string> rows = FakeTerminalRows(terminal);
  close(board);
  EXPECT_TRUE(rows[6].starts_with("Another CALLSUMS run is busy on this board")) << rows[6];
  EXPECT_EQ(rows[7], "^C");
  EXPECT_EQ(run.Output.find("typed"), std::string::npos);
  EXPECT_EQ(terminal.CursorColumn, 1);
  EXPECT_EQ(terminal.CursorRow, 9);
  EXPECT_EQ(run.UnreadInput, 0);
  ExpectSameSettings(run.Before, run.After);
}

TEST(TerminalRun, ATerminalThatGoesAwayDoesNotEndTheRun) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", LongLog(10'000'000));  // drawing goes on after the hang-up
  const OneCountingThread one_thread;
  TerminalOptions options;
  options.IgnoreHangUp = true;  // as under nohup
  options.Action = [](const std::string& output, int) { return output.empty(); };
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, options, run));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_TRUE(dir.Exists("plain.bbs"));
  EXPECT_TRUE(dir.Exists("ansi.bbs"));
}

// A failure after the terminal went away, with standard error on it: the
// report still reaches standard output.
TEST(TerminalRun, AFailureAfterTheTerminalWentAwayIsStillReported) {
  BoardDir dir;
  dir.Write("callsums.cfg", "Test BBS\r\nskipped\r\nmissing/plain.bbs\r\nansi.bbs\r\n");
  dir.Write("callers.log", LongLog(10'000'000));
  const OneCountingThread one_thread;
  TerminalOptions options;
  options.IgnoreHangUp = true;
  options.Action = [](const std::string& output, int) { return output.empty(); };
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, options, run));
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Stdout, "Runtime error 003 at 0004:0010.\r\n");
}

// Standard error decides, not the controlling terminal: sent to a file, it
// gets the transcript, and nothing is drawn on the terminal.
TEST(TerminalRun, StandardErrorInAFileGetsTheTranscriptThoughATerminalIsThere) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", std::string(kStampLine) + "one\r\ntwo\r\n");
  TerminalOptions options;
  options.StderrToFile = true;
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, options, run));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "");
  EXPECT_TRUE(run.Stderr.ends_with("\nProcessing Line: 3\n\nWriting Ascii Bulletin....DONE!\n"
                                   "Writing Ansi Bulletin.....DONE!\n\n"
                                   "CALLSUMS Finished, Have a Nice Day!!\n"))
      << run.Stderr;
  ExpectSameSettings(run.Before, run.After);
}

TEST(TerminalRun, TheFailureReportGoesToStandardOutputAlone) {
  BoardDir dir;
  // The plain bulletin's folder is missing, so creating it fails.
  dir.Write("callsums.cfg", "Test BBS\r\nskipped\r\nmissing/plain.bbs\r\nansi.bbs\r\n");
  dir.Write("callers.log", "a caller log\r\n");
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, {}, run));
  std::smatch report;
  ASSERT_TRUE(std::regex_match(
      run.Stdout, report, std::regex("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << run.Stdout;
  EXPECT_EQ(run.ExitCode, std::stoi(report[1]));
  EXPECT_EQ(run.Stderr, "");
  const FakeTerminal terminal = Shown(run.Output);
  EXPECT_EQ(terminal.Faults, std::vector<std::string>{});
  EXPECT_TRUE(terminal.CursorVisible);
  ExpectSameSettings(run.Before, run.After);
}

// Without a terminal, as under cron, the break still ends the run with 255
// and the final screen goes to standard error.
TEST(TerminalRun, BreakWithoutATerminalLeavesTheTranscript) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", LongLog());
  const OneCountingThread one_thread;
  const std::string err_path = dir.PathOf("stderr.txt");
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    dup2(open("/dev/null", O_RDWR), STDIN_FILENO);
    dup2(STDIN_FILENO, STDOUT_FILENO);
    dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    if (chdir(dir.Path.c_str()) != 0) _exit(126);
    execl(CALLSUMS_BINARY, "callsums", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Counting is under way once the program has read well past the log's
  // first buffer; the kernel's count of bytes read tells.
  const std::string io_path = "/proc/" + std::to_string(child) + "/io";
  bool counting = false;
  int wait_status = 0;
  while (!counting && waitpid(child, &wait_status, WNOHANG) == 0) {
    std::ifstream io(io_path);
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
      if (key == "rchar:" && value > 2'000'000) counting = true;
    }
    if (!io.eof() && !counting) break;  // no readable counters here
    usleep(1000);
  }
  if (!counting) {
    kill(child, SIGKILL);
    waitpid(child, &wait_status, 0);
    GTEST_SKIP() << "cannot tell when the run is counting";
  }
  kill(child, SIGINT);
  waitpid(child, &wait_status, 0);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 255);
  const std::string transcript = ReadWhole(err_path);
  // The stop on its own line after the screen: the signal, the step, what it left.
  EXPECT_TRUE(std::regex_search(
      transcript, std::regex("\nProcessing Line: \\^C[0-9]*\ncallsums: stopped by SIGINT while "
                             "counting callers\\.log; it left callers\\.log as it was, no "
                             "bulletin written\n$")))
      << transcript;
}

}  // namespace
