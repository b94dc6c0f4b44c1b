// The real program on a board that others share: runs that overlap.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/board_dir.h"
#include "support/stamp_board.h"

namespace {

constexpr char kConfig[] = "Shared Board\r\n\r\nplain.bul\r\nansi.bul\r\n";
const std::vector<std::string> kBoardFiles = {"ansi.bul", "callers.log", "callsums.cfg",
                                              "plain.bul"};

// About 1.5 MB of log, so that first runs overlap; the first call on line 5000.
std::string OldLog() {
  std::string log;
  for (int n = 1; n <= 20000; ++n) {
    log += "Connected at 14400 baud, line " + std::to_string(n) + " of the shared log";
    if (n == 5000) log += ", Jane called at 23:59:01 on 12-31-96";
    log += "\r\n";
  }
  return log;
}

std::string StampedLog() { return StampLineOf("23:59:01", "12-31-96") + OldLog(); }

// What one lone run writes for the stamped log today: the plain bulletin,
// and the ANSI one's length, which is the same whatever colours it draws.
struct LoneBulletins {
  std::string Plain;
  size_t AnsiSize = 0;
};

LoneBulletins LoneRun() {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", StampedLog());
  EXPECT_EQ(RunProgram(dir).ExitCode, 0);
  return {dir.Read("plain.bul"), dir.Read("ansi.bul").size()};
}

// Starts `count` runs at once on `dir` and gives their exit codes.
std::vector<int> RunAtOnce(const BoardDir& dir, int count) {
  std::vector<pid_t> programs;
  for (int n = 0; n < count; ++n) programs.push_back(StartProgram(dir));
  std::vector<int> exit_codes;
  for (const pid_t program : programs) exit_codes.push_back(WaitForProgram(program));
  return exit_codes;
}

TEST(SharedBoard, FirstRunsStartedAtOnceStampTheLogOnce) {
  const LoneBulletins lone = LoneRun();
  for (const int runs : {2, 8}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    BoardDir dir;
    dir.Write("callsums.cfg", kConfig);
    dir.Write("callers.log", OldLog());
    EXPECT_EQ(RunAtOnce(dir, runs), std::vector<int>(runs, 0));
    EXPECT_TRUE(dir.Read("callers.log") == StampedLog());
    EXPECT_TRUE(dir.Read("plain.bul") == lone.Plain);
    EXPECT_EQ(dir.Read("ansi.bul").size(), lone.AnsiSize);
    EXPECT_EQ(NamesIn(dir.Path), kBoardFiles);
  }
}

TEST(SharedBoard, RunsAtOnceOnAStampedBoardNeverLeaveABulletinShort) {
  const LoneBulletins lone = LoneRun();
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", StampedLog());
  ASSERT_EQ(RunProgram(dir).ExitCode, 0);
  // A caller may be shown the bulletin at any moment.
  std::atomic<bool> running{true};
  std::atomic<int> short_reads{0};
  std::thread reader([&] {
    while (running) {
      if (dir.Read("plain.bul") != lone.Plain) ++short_reads;
      if (dir.Read("ansi.bul").size() != lone.AnsiSize) ++short_reads;
    }
  });
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(RunAtOnce(dir, 10), std::vector<int>(10, 0));
    EXPECT_TRUE(dir.Read("plain.bul") == lone.Plain);
    EXPECT_EQ(NamesIn(dir.Path), kBoardFiles);
  }
  running = false;
  reader.join();
  EXPECT_EQ(short_reads, 0);
  EXPECT_TRUE(dir.Read("callers.log") == StampedLog());
}

// A run that found the board busy waits for it, then runs as usual, and
// its transcript says that it waited.
TEST(SharedBoard, ARunThatWaitedForTheBoardSaysSoInItsTranscript) {
  const LoneBulletins lone = LoneRun();
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", StampedLog());
  // The other run: the board folder's lock, as a run holds it.
  const int folder = open(dir.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  CollectedProgram program = StartCollectedProgram(dir);
  // A bound far below the program's own wait: it has begun waiting.
  const bool waiting = WaitUntilProgramSleeps(program.Pid, 30 * 1000);
  close(folder);
  const ProgramRun run = WaitForCollectedProgram(program);
  ASSERT_TRUE(waiting) << "the program never waited for the board";
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Words;
  EXPECT_TRUE(run.Heading.starts_with("callsums v")) << run.Heading;
  EXPECT_TRUE(run.Stderr.starts_with(
      "callsums: another run was busy on this board; this one waited "))
      << run.Stderr;
  EXPECT_TRUE(dir.Read("plain.bul") == lone.Plain);
  EXPECT_EQ(dir.Read("ansi.bul").size(), lone.AnsiSize);
  EXPECT_EQ(NamesIn(dir.Path), kBoardFiles);
}

// A run under a file-size limit (ulimit -f), as a shell would start it.
ProgramRun RunWithFileSizeLimit(const BoardDir& dir, rlim_t bytes) {
  struct rlimit old_limit {};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit limit = old_limit;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
  const ProgramRun run = RunProgram(dir);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  return run;
}

TEST(SharedBoard, AFileSizeLimitIsAFullDisk) {
  struct Case {
    const char* Name;
    bool Stamped;
    rlim_t Limit;
    const char* Report;
  };
  for (const Case& c : {Case{"the new log", false, 64 * 1024, "Runtime error 101 at 0002:0031.\r\n"},
                        Case{"a bulletin", true, 1024, "Runtime error 101 at 0004:0011.\r\n"}}) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    dir.Write("callsums.cfg", kConfig);
    const std::string log = c.Stamped ? StampedLog() : OldLog();
    dir.Write("callers.log", log);
    const ProgramRun run = RunWithFileSizeLimit(dir, c.Limit);
    EXPECT_EQ(run.ExitCode, 101);
    EXPECT_EQ(run.Stdout, c.Report);
    EXPECT_TRUE(dir.Read("callers.log") == log);
    EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"callers.log", "callsums.cfg"}));
  }
}

}  // namespace
