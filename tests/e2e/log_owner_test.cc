// The first run's new log keeps the old one's owner, group and mode, or the
// run refuses before the log is touched.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/board_dir.h"
#include "support/stamp_board.h"

namespace {

constexpr char kConfig[] = "Owned Board\r\n\r\nplain.bul\r\nansi.bul\r\n";
const std::string kLog = "Eve called at 18:02:45 on 03-14-96\r\nConnected at 2400 baud\r\n";
constexpr uid_t kNode = 4001;     // the node that writes the log
constexpr uid_t kRunner = 4002;   // another member of the board's group
constexpr gid_t kBoardGroup = 5000;

// A board of `owner`:`group`, its folder and files writable by the group.
void LayBoard(const BoardDir& dir, uid_t owner, gid_t group, mode_t folder_mode = 0770) {
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", kLog);
  for (const char* name : {"callsums.cfg", "callers.log"}) {
    ASSERT_EQ(chown(dir.PathOf(name).c_str(), owner, group), 0);
    ASSERT_EQ(chmod(dir.PathOf(name).c_str(), 0660), 0);
  }
  ASSERT_EQ(chown(dir.Path.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(dir.Path.c_str(), folder_mode), 0);
}

void ExpectLogAsItWas(const BoardDir& dir, uid_t owner, gid_t group) {
  EXPECT_EQ(dir.Read("callers.log"), kLog);
  const struct stat st = FileFacts(dir.PathOf("callers.log"));
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"callers.log", "callsums.cfg"}));
}

TEST(LogOwner, RootKeepsTheOwnerGroupAndModeOfAUsersLog) {
  if (getuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  BoardDir dir;
  LayBoard(dir, kNode, kBoardGroup);
  ASSERT_EQ(chmod(dir.PathOf("callers.log").c_str(), 0640), 0);
  // Root reads only a configuration that no other user may change.
  ASSERT_EQ(chown(dir.PathOf("callsums.cfg").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(dir.PathOf("callsums.cfg").c_str(), 0644), 0);
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Words;
  EXPECT_EQ(dir.Read("callers.log"), StampLineOf("18:02:45", "03-14-96") + kLog);
  const struct stat st = FileFacts(dir.PathOf("callers.log"));
  EXPECT_EQ(st.st_uid, kNode);
  EXPECT_EQ(st.st_gid, kBoardGroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The runner could keep the group but not the owner, and the node, which
// no group file names a member of the board's group, would lose the log.
TEST(LogOwner, AGroupMemberWhoseRunWouldShutOutTheOwnerIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "only root may run as other users";
  if (getpwuid(kNode) != nullptr) GTEST_SKIP() << "uid 4001 is a known user here";
  BoardDir dir;
  LayBoard(dir, kNode, kBoardGroup);
  bool possible = false;
  const ProgramRun run = RunProgramAs(dir, {kRunner, kRunner, {kBoardGroup}}, possible);
  if (!possible) GTEST_SKIP() << "the run could not take another user's identity";
  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_EQ(run.Stdout, "Runtime error 005 at 0002:001D.\r\n");
  EXPECT_NE(run.Words.find("run as the log's owner (its owner: uid 4001)"), std::string::npos)
      << run.Words;
  ExpectLogAsItWas(dir, kNode, kBoardGroup);
}

// An owner who may still write the new log through the group it belongs to:
// the runner keeps the group and the mode, and the log becomes the runner's.
TEST(LogOwner, AGroupMemberKeepsTheGroupAndModeWhenTheOwnerMayStillWrite) {
  if (getuid() != 0) GTEST_SKIP() << "only root may run as other users";
  const passwd* daemon = getpwnam("daemon");
  if (daemon == nullptr) GTEST_SKIP() << "no user daemon to own the log";
  const uid_t owner = daemon->pw_uid;
  const gid_t group = daemon->pw_gid;
  BoardDir dir;
  LayBoard(dir, owner, group);
  bool possible = false;
  const ProgramRun run = RunProgramAs(dir, {kRunner, kRunner, {group}}, possible);
  if (!possible) GTEST_SKIP() << "the run could not take another user's identity";
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Words;
  EXPECT_EQ(dir.Read("callers.log"), StampLineOf("18:02:45", "03-14-96") + kLog);
  const struct stat st = FileFacts(dir.PathOf("callers.log"));
  EXPECT_EQ(st.st_uid, kRunner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// A folder the run may enter and write but not read: its sync after the swap
// would fail, so the board is refused before the log is touched.
TEST(LogOwner, AFolderThatCannotBeOpenedIsRefusedBeforeTheLogIsTouched) {
  if (getuid() != 0) GTEST_SKIP() << "only root may run as other users";
  BoardDir dir;
  LayBoard(dir, kNode, kBoardGroup, 0330);
  bool possible = false;
  const ProgramRun run = RunProgramAs(dir, {kNode, kBoardGroup, {}}, possible);
  if (!possible) GTEST_SKIP() << "the run could not take another user's identity";
  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_TRUE(run.Stdout == "Runtime error 005 at 0002:001E.\r\n" ||  // the lock, if it needs the folder open first
              run.Stdout == "Runtime error 005 at 0001:0020.\r\n")
      << run.Stdout;
  ASSERT_EQ(chmod(dir.Path.c_str(), 0770), 0);
  ExpectLogAsItWas(dir, kNode, kBoardGroup);
}

}  // namespace
