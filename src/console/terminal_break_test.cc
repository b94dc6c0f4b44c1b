// The break on the real program: from the terminal's keyboard, where the
// keys typed with it never reach the next program, and as a signal without
// a terminal, where the final screen goes to standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/board_dir.h"
#include "support/fake_terminal.h"
#include "support/terminal_run.h"

namespace {

// The board is held locked by the test, so the run waits for it, surely
// still going when the keys come, however busy the machine is.
TEST(TerminalRun, BreakKeyEndsTheRunWith255AndDropsTypedKeys) {
  BoardDir dir;
  dir.Write("callsums.cfg", kTerminalConfig);
  dir.Write("callers.log", std::string(kTerminalStampLine) + "Connected at 2400 baud\r\n");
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

// Without a terminal, as under cron, the break still ends the run with 255
// and the final screen goes to standard error.
TEST(TerminalRun, BreakWithoutATerminalLeavesTheTranscript) {
  BoardDir dir;
  dir.Write("callsums.cfg", kTerminalConfig);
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
