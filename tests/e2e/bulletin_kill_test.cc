// A bulletin write killed at its worst moments, then a normal run of the
// program on the board: nothing of ours is left beside the bulletins.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "bulletin/bulletin_file.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"

namespace {

constexpr char kOldBulletin[] = "last night's plain bulletin\r\n";

std::set<std::string> Entries(const BoardDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct KillCase {
  const char* Name;
  FileCallKind KilledAt;  // the first call of this kind whose path holds `PathPart`
  const char* PathPart;
  bool WithoutUnnamedFiles;  // as on a file system that makes no file of no name
  bool LeavesOne;            // a file of ours stands beside the bulletin after the kill
};

// Writes the plain bulletin in a child process that is killed just before
// the chosen call; how the child ended.
int KilledWrite(const BoardDir& dir, const KillCase& c) {
  const pid_t child = fork();
  if (child == 0) {
    FaultyFileSystem files;
    if (c.WithoutUnnamedFiles) files.FailEvery(FileCallKind::Open, dir.Path + "/<no name>", EOPNOTSUPP);
    files.BeforeEachCall = [&](const FileCall& call) {
      if (call.Kind == c.KilledAt && call.Path.find(c.PathPart) != std::string::npos) {
        raise(SIGKILL);
      }
    };
    const Status status =
        WriteBoardFile(files, dir.PathOf("b.txt"), kPlainBulletinSites, "a new bulletin\r\n");
    _exit(status.Ok() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(BulletinKill, NothingOfOursIsLeftOnceTheNextRunIsOver) {
  const KillCase cases[] = {
      {"at the create", FileCallKind::Open, "<no name>", false, false},
      {"at the write", FileCallKind::Write, "<no name>", false, false},
      {"before the complete file is named", FileCallKind::Link, "<no name>", false, false},
      {"between its name and the rename", FileCallKind::Rename, "callsums-new", false, true},
      {"at the write of a named new file", FileCallKind::Write, "callsums-new", true, true},
      {"at the rename of a named new file", FileCallKind::Rename, "callsums-new", true, true},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    dir.Write("callsums.cfg", "Board\r\n\r\nb.txt\r\nb.ans\r\n");
    dir.Write("callers.log",
              ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n");
    dir.Write("b.txt", kOldBulletin);
    const std::set<std::string> board = Entries(dir);
    ASSERT_EQ(KilledWrite(dir, c), -SIGKILL);
    EXPECT_EQ(dir.Read("b.txt"), kOldBulletin);
    EXPECT_EQ(Entries(dir).size(), board.size() + (c.LeavesOne ? 1 : 0));
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Words;
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"b.ans", "b.txt", "callers.log",
                                                   "callsums.cfg"}));
    EXPECT_TRUE(dir.Read("b.txt").starts_with('\f'));
  }
}

}  // namespace
