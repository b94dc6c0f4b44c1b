// The real program killed at many points while it stamps a large log.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log/stamp/stamp.h"
#include "support/board_dir.h"
#include "support/stamp_board.h"

namespace {

constexpr int kKills = 24;
constexpr int kEarlyKills = 2;  // before the rewrite begins

struct KillBoard {
  std::string Old;
  std::string New;
};

// About 2.5 MB of log lines, the first call on line 20000.
const KillBoard& Logs() {
  static const KillBoard logs = [] {
    KillBoard made;
    for (int n = 1; n <= 40000; ++n) {
      std::string line = "Line " + std::to_string(n) + " of the host's caller log, 64 bytes";
      if (n == 20000) line += " Joe called at 21:43:05 on 06-30-97";
      made.Old += line + "\r\n";
    }
    made.New = StampLineOf("21:43:05", "06-30-97") + made.Old;
    return made;
  }();
  return logs;
}

void LayBoard(const BoardDir& dir) {
  dir.Write("callsums.cfg", "Test BBS\r\n\r\nplain.bul\r\nansi.bul\r\n");
  dir.Write("callers.log", Logs().Old);
}

using Clock = std::chrono::steady_clock;

bool LogIsStamped(const BoardDir& dir) {
  char head[8] = {};
  FILE* log = fopen(dir.PathOf("callers.log").c_str(), "rb");
  if (log == nullptr) return false;
  const size_t got = fread(head, 1, sizeof head, log);
  fclose(log);
  return got == sizeof head && std::string_view(head, sizeof head) == ">>> This";
}

// Waits, for a few seconds at most, until the new log is begun (or, with
// `done`, until it has replaced the old one).
void AwaitRewrite(const BoardDir& dir, bool done) {
  const std::string temporary = dir.PathOf("callers.tmp");
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < give_up) {
    const bool begun = access(temporary.c_str(), F_OK) == 0;
    if (!done && begun) return;
    if (LogIsStamped(dir) && !begun) return;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// How long the new log lives under its temporary name in an uncut run here,
// to spread the kills over the rewrite.
Clock::duration RewriteTime() {
  BoardDir dir;
  LayBoard(dir);
  const pid_t program = StartProgram(dir);
  AwaitRewrite(dir, false);
  const Clock::time_point start = Clock::now();
  AwaitRewrite(dir, true);
  const Clock::duration took = Clock::now() - start;
  EXPECT_EQ(WaitForProgram(program), 0);
  EXPECT_TRUE(dir.Read("callers.log") == Logs().New);
  return took;
}

TEST(StampKill, NoLineIsLostWhereverTheProgramIsKilled) {
  const Clock::duration rewrite = RewriteTime();
  for (int attempt = 0; attempt < kKills; ++attempt) {
    // Every fourth kill is a catchable one, which ends the rewrite early.
    const int signal_number = attempt % 4 == 3 ? SIGTERM : SIGKILL;
    SCOPED_TRACE("kill " + std::to_string(attempt) + " with signal " +
                 std::to_string(signal_number));
    BoardDir dir;
    LayBoard(dir);
    const pid_t program = StartProgram(dir);
    if (attempt >= kEarlyKills) {
      // From the start of the rewrite to a little past its end.
      AwaitRewrite(dir, false);
      std::this_thread::sleep_for(rewrite * (attempt - kEarlyKills) / (kKills - kEarlyKills - 4));
    }
    kill(program, signal_number);
    const int exit_code = WaitForProgram(program);

    const std::string after_kill = dir.Read("callers.log");
    ASSERT_TRUE(after_kill == Logs().Old || after_kill == Logs().New)
        << "the log holds " << after_kill.size() << " bytes";
    if (signal_number == SIGTERM) {
      // Taken on the break path, or finished first. Only a stop after the
      // swap keeps callers.bak, for the next run to follow up.
      EXPECT_TRUE(exit_code == 255 || exit_code == 0 || exit_code == -SIGTERM) << exit_code;
      EXPECT_FALSE(dir.Exists("callers.tmp"));
      EXPECT_TRUE(!dir.Exists("callers.bak") || after_kill == Logs().New);
    }

    // The next run stamps the log, or leaves a stamped one alone.
    const ProgramRun again = RunProgram(dir);
    EXPECT_EQ(again.ExitCode, 0);
    ASSERT_TRUE(dir.Read("callers.log") == Logs().New);
    // Nothing is left beside it: a second name the kill left holds nothing
    // that the stamped log does not, and goes.
    EXPECT_EQ(NamesIn(dir.Path),
              (std::vector<std::string>{"ansi.bul", "callers.log", "callsums.cfg", "plain.bul"}));
  }
}

}  // namespace
