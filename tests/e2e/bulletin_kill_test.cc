// A bulletin write killed at its worst moments, then a normal run of the
// program on the board: nothing of ours is left beside the bulletins.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "bulletin/bulletin_file.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "support/other_runs.h"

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
  bool WithoutUnnamedFiles;  // as on a file system without O_TMPFILE
  bool LeavesOne;            // a file of ours stands beside the bulletin after the kill
};

// Writes the plain bulletin in a child process that is killed just before
// the chosen call; how the child ended.
int KilledWrite(const BoardDir& dir, const KillCase& c) {
  const pid_t child = fork();
  if (child == 0) {
    FaultyFileSystem files;
    if (c.WithoutUnnamedFiles)
      files.FailEvery(FileCallKind::Open, dir.Path + "/<no name>", EOPNOTSUPP);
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
    EXPECT_EQ(Entries(dir),
              (std::set<std::string>{"b.ans", "b.txt", "callers.log", "callsums.cfg"}));
    EXPECT_TRUE(dir.Read("b.txt").starts_with('\f'));
  }
}

}  // namespace

namespace {

// A board of the other user's whose bulletin folder is root's: the run may
// write the bulletin but make no new file beside it.
struct ClosedFolderBoard {
  ClosedFolderBoard() {
    chmod(Dir.Path.c_str(), 0755);
    Dir.Write("callsums.cfg", "Board\r\n\r\npub/b.txt\r\n\r\n");
    Dir.Write("callers.log",
              ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n");
    std::filesystem::create_directory(Dir.PathOf("pub"));
    Dir.Write("pub/b.txt", std::string(3000, 'o'));
    for (const char* name : {"", "/callsums.cfg", "/callers.log", "/pub/b.txt"}) {
      GiveToOtherUser(Dir.Path + name);
    }
  }
  BoardDir Dir;
};

TEST(BulletinInPlace, TheTranscriptSaysABulletinWasWrittenInPlace) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  ClosedFolderBoard board;
  const ProgramRun run = RunProgramWith(board.Dir, {.AsOtherUser = true});
  EXPECT_EQ(run.ExitCode, 0) << run.Words;
  EXPECT_TRUE(run.Stderr.starts_with(
      "callsums: pub/b.txt was written in place: its folder takes no new files\n"))
      << run.Stderr;
  EXPECT_TRUE(board.Dir.Read("pub/b.txt").starts_with('\f'));
  // Cut to its new length: nothing of the longer old text after it.
  EXPECT_EQ(board.Dir.Read("pub/b.txt").find("ooo"), std::string::npos);
  EXPECT_TRUE(board.Dir.Read("pub/b.txt").ends_with("\r\n"));
}

// Past the file size limit, the bulletin written in place stays as it was.
TEST(BulletinInPlace, AFailedWriteLeavesLastNightsBulletinWhole) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  ClosedFolderBoard board;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const ProgramRun run = RunProgramWith(board.Dir, {.AsOtherUser = true});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(run.ExitCode, 101);
  EXPECT_EQ(run.Stdout, "Runtime error 101 at 0004:0011.\r\n");
  EXPECT_EQ(board.Dir.Read("pub/b.txt"), std::string(3000, 'o'));
}

}  // namespace
