// Root against a user who swaps a folder and a link on its way while it
// writes: each write lands in a folder that user could write anyway, or is
// refused; nothing ever reaches a folder only root may enter.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "bulletin/bulletin_file.h"
#include "platform/error_numbers.h"
#include "support/board_dir.h"
#include "support/other_runs.h"
#include "support/refused_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWrites = 5000;
constexpr int kProgramRuns = 400;

// In the user's folder: "sub" and "alt" are a folder and a link to root's
// folder, exchanged at once over and over; in the folder, "s.txt" and
// "s.alt" a file and a link to root's file, the same.
struct Swapper {
  explicit Swapper(const std::string& user_folder, const std::string& secret) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    Pid = fork();
    if (Pid == 0) {
      close(ready[0]);
      if (setgroups(0, nullptr) != 0 || setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
          setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || chdir(user_folder.c_str()) != 0) {
        _exit(126);
      }
      if (mkdir("sub", 0755) != 0 || symlink(secret.c_str(), "alt") != 0 ||
          symlink((secret + "/victim.txt").c_str(), "sub/s.alt") != 0) {
        _exit(125);
      }
      (void)!write(ready[1], "x", 1);
      close(ready[1]);
      for (;;) {
        (void)renameat2(AT_FDCWD, "sub", AT_FDCWD, "alt", RENAME_EXCHANGE);
        // Through whichever is the folder now: in root's it fails, as it should.
        (void)renameat2(AT_FDCWD, "sub/s.txt", AT_FDCWD, "sub/s.alt", RENAME_EXCHANGE);
        (void)renameat2(AT_FDCWD, "alt/s.txt", AT_FDCWD, "alt/s.alt", RENAME_EXCHANGE);
      }
    }
    close(ready[1]);
    char byte = 0;
    Ready = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~Swapper() {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
  pid_t Pid = -1;
  bool Ready = false;
};

struct RacedBoard {
  RacedBoard() {
    chmod(Top.Path.c_str(), 0755);
    fs::create_directory(Secret());
    chmod(Secret().c_str(), 0700);
    WriteFileBytes(Secret() + "/victim.txt", "root's own file\n");
    chmod((Secret() + "/victim.txt").c_str(), 0600);
    fs::create_directory(User());
    GiveToOtherUser(User());
  }
  std::string Secret() const { return Top.PathOf("secret"); }
  std::string User() const { return Top.PathOf("user"); }
  BoardDir Top;
};

TEST(RootPaths, ASwapOnTheWayNeverLeadsRootIntoAnotherFolder) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  RacedBoard board;
  const auto secret_before = TreeState(board.Secret());
  Swapper swapper(board.User(), board.Secret());
  ASSERT_TRUE(swapper.Ready);
  const std::string path = board.User() + "/sub/s.txt";
  std::map<std::string, int> outcomes;
  for (int i = 0; i < kWrites; ++i) {
    const Status status =
        WriteBoardFile(RealFileSystem(), path, kPlainBulletinSites, "bulletin\r\n");
    char site[16];
    std::snprintf(site, sizeof site, "%03d %08X", status.ErrorNumber, status.Site);
    ++outcomes[status.Ok() ? "written" : site];
  }
  EXPECT_EQ(TreeState(board.Secret()), secret_before);
  // Only a refused link, or a name swapped away at the instant it was looked at.
  for (const auto& [outcome, count] : outcomes) {
    EXPECT_TRUE(outcome == "written" || outcome == "005 00040009" || outcome == "005 00040010" ||
                outcome == "003 00040010")
        << outcome << " " << count;
  }
  EXPECT_GT(outcomes["written"], 0);
  EXPECT_GT(outcomes["005 00040009"], 0);
}

// The same with the real program, its bulletins through the swapped folder.
TEST(RootPaths, RunsOfTheProgramAgainstASwapperNeverWriteOutsideTheBoard) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  RacedBoard board;
  BoardDir dir;
  const std::string config =
      "Board\r\n\r\n" + board.User() + "/sub/s.txt\r\n" + board.User() + "/alt/s.ans\r\n";
  dir.Write("callsums.cfg", config);
  dir.Write("callers.log",
            ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n");
  const auto secret_before = TreeState(board.Secret());
  {
    Swapper swapper(board.User(), board.Secret());
    ASSERT_TRUE(swapper.Ready);
    for (int i = 0; i < kProgramRuns; ++i) {
      const ProgramRun run = RunProgram(dir);
      EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 5 || run.ExitCode == 3)
          << run.ExitCode << run.Stdout << run.Words;
    }
  }
  EXPECT_EQ(TreeState(board.Secret()), secret_before);
  // Once the swapper is gone: a link in the other user's folder is still
  // refused, and with folders there the run writes into them.
  const std::string user = board.User();
  for (const char* name : {"/sub", "/alt"}) fs::remove_all(user + name);  // links not followed
  fs::create_directory(user + "/sub");
  fs::create_directory_symlink("sub", user + "/alt");
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 5) << run.Words;
  fs::remove(user + "/alt");
  fs::create_directory(user + "/alt");
  EXPECT_EQ(RunProgram(dir).ExitCode, 0);
  EXPECT_TRUE(ReadFileBytes(user + "/sub/s.txt").starts_with('\f'));
  EXPECT_TRUE(ReadFileBytes(user + "/alt/s.ans").starts_with('\f'));
}

}  // namespace
