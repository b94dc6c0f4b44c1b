// Root against a user who swaps a folder and a link on its way while it
// writes: each write lands in a folder that user could write anyway, or is
// refused; nothing ever reaches a folder only root may enter. The same for
// the board's own files: a kept callers.bak swapped for a link to a file of
// root's as it is carried over, and the folder of a linked log swapped for a
// link to root's folder while the log is rewritten there.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/xattr.h>

#include "bulletin/bulletin_file.h"
#include "log/stamp/log_lines_out.h"
#include "platform/error_numbers.h"
#include "run/config.h"
#include "support/board_dir.h"
#include "support/other_runs.h"
#include "support/refused_run.h"
#include "support/stamp_board.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWrites = 5000;
constexpr int kProgramRuns = 400;
constexpr int kFollowUps = 1500;
constexpr int kLinkedRewrites = 60;
constexpr int kConfigLoads = 1500;

// A process of the other user's that, in `folder`, runs `lay` and then
// exchanges the names of each pair with renameat2(RENAME_EXCHANGE), over
// and over, until it is killed. A pair one of whose names is missing stays
// as it is.
using NamePairs = std::vector<std::pair<std::string, std::string>>;
struct Exchanger {
  Exchanger(const std::string& folder, const NamePairs& pairs,
            const std::function<bool()>& lay = [] { return true; }) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    Pid = fork();
    if (Pid == 0) {
      close(ready[0]);
      if (setgroups(0, nullptr) != 0 || setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
          setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || chdir(folder.c_str()) != 0) {
        _exit(126);
      }
      if (!lay()) _exit(125);
      (void)!write(ready[1], "x", 1);
      close(ready[1]);
      for (;;) {
        for (const auto& [a, b] : pairs) {
          (void)renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        }
      }
    }
    close(ready[1]);
    char byte = 0;
    Ready = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~Exchanger() {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
  pid_t Pid = -1;
  bool Ready = false;
};

// In the user's folder: "sub" and "alt" are a folder and a link to root's
// folder, exchanged at once over and over; in the folder, "s.txt" and
// "s.alt" a file and a link to root's file, the same. Through whichever is
// the folder now: in root's the exchange fails, as it should.
const NamePairs kSwapperPairs = {
    {"sub", "alt"}, {"sub/s.txt", "sub/s.alt"}, {"alt/s.txt", "alt/s.alt"}};

std::function<bool()> LaySwapperFolder(const std::string& secret) {
  return [secret] {
    return mkdir("sub", 0755) == 0 && symlink(secret.c_str(), "alt") == 0 &&
           symlink((secret + "/victim.txt").c_str(), "sub/s.alt") == 0;
  };
}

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
  Exchanger swapper(board.User(), kSwapperPairs, LaySwapperFolder(board.Secret()));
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
    Exchanger swapper(board.User(), kSwapperPairs, LaySwapperFolder(board.Secret()));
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

// A folder for a race, on a file system in memory where there is one: the
// rewrite's syncs then cost nothing, and a test makes many runs in little time.
struct RaceFolder {
  RaceFolder() {
    const bool in_memory = access("/dev/shm", W_OK) == 0;
    std::string pattern = (in_memory ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                          "callsums-race-XXXXXX";
    Path = mkdtemp(pattern.data());
    chmod(Path.c_str(), 0755);
  }
  ~RaceFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  std::string PathOf(const std::string& name) const { return Path + "/" + name; }
  std::string Path;
};

// Whether a race makes run `run`: `runs` of them, and then, up to ten times
// as many, until each of the `wanted` outcomes was met. On a busy machine
// the other user's process may not be scheduled while a batch of quick
// refusals runs.
bool RaceGoesOn(int run, int runs, std::map<std::string, int>& outcomes,
                std::initializer_list<const char*> wanted) {
  if (run < runs) return true;
  if (run >= 10 * runs) return false;
  for (const char* outcome : wanted) {
    if (outcomes[outcome] == 0) return true;
  }
  return false;
}

constexpr char kSecret[] = "SECRET line of root's own\r\n";
const std::string kStamp = StampLineOf("09:30:00", "05-06-97");
constexpr char kKept[] = "Bak called at 09:31:00 on 05-06-97\r\n";

// Writes `bytes` under `name` in the folder `folder` through a new file, so
// that nothing is written through whatever the name holds now.
void PutFile(int folder, const char* name, const std::string& bytes) {
  const std::string made = std::string(name) + ".new";
  const int fd = openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  ASSERT_EQ(renameat(folder, made.c_str(), folder, name), 0);
}

std::string Outcome(const StampRun& run) {
  if (run.Missing) return "missing";
  char site[16];
  std::snprintf(site, sizeof site, "%03d %08X", run.Result.ErrorNumber, run.Result.Site);
  return site;
}

// A secret file in a folder only root may enter.
struct Secret {
  explicit Secret(const RaceFolder& top) : Folder(top.PathOf("secret")) {
    fs::create_directory(Folder);
    chmod(Folder.c_str(), 0700);
    WriteFileBytes(Folder + "/victim.txt", kSecret);
    chmod((Folder + "/victim.txt").c_str(), 0600);
  }
  std::string Folder;
};

// The other user's board holds a stamped log and a callers.bak that a cut
// carry-over kept, with its note; that user exchanges callers.bak with a
// link to root's file, over and over. The follow-up reads the note and the
// lines from the file it looked at, or from none: never root's file.
TEST(RootPaths, AKeptCallersBakSwappedForALinkNeverBringsInAnotherFile) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  RaceFolder top;
  const Secret secret(top);
  const std::string board = top.PathOf("user");
  fs::create_directory(board);
  GiveToOtherUser(board);
  const int folder = open(board.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_TRUE(AsOtherUser([&] {
    return symlink((secret.Folder + "/victim.txt").c_str(), (board + "/bak.alt").c_str()) == 0;
  }));
  const auto secret_before = TreeState(secret.Folder);
  std::map<std::string, int> outcomes;
  {
    Exchanger exchanger(board, {{"callers.bak", "bak.alt"}});
    ASSERT_TRUE(exchanger.Ready);
    for (int i = 0; RaceGoesOn(i, kFollowUps, outcomes, {"carried over"}); ++i) {
      PutFile(folder, "callers.log", kStamp);
      // Whichever of the two names the run removed is laid again; the other
      // user exchanges nothing meanwhile, for one of them is missing.
      struct stat st {};
      const bool bak = fstatat(folder, "callers.bak", &st, AT_SYMLINK_NOFOLLOW) == 0;
      const bool alt = fstatat(folder, "bak.alt", &st, AT_SYMLINK_NOFOLLOW) == 0;
      const char* missing = !bak ? "callers.bak" : !alt ? "bak.alt" : nullptr;
      struct stat other {};
      const bool file_kept = missing != nullptr &&
                             fstatat(folder, missing == std::string("bak.alt") ? "callers.bak"
                                                                                : "bak.alt",
                                     &other, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISREG(other.st_mode);
      if (missing != nullptr && !file_kept) {
        PutFile(folder, "kept.new", kKept);
        const int fd = openat(folder, "kept.new", O_RDONLY);
        ASSERT_EQ(fsetxattr(fd, kCarriedNote, "0", 1, 0), 0);
        close(fd);
        ASSERT_EQ(renameat2(folder, "kept.new", folder, missing, RENAME_NOREPLACE), 0);
      } else if (missing != nullptr) {
        ASSERT_EQ(symlinkat((secret.Folder + "/victim.txt").c_str(), folder, "link.new"), 0);
        ASSERT_EQ(renameat2(folder, "link.new", folder, missing, RENAME_NOREPLACE), 0);
      }
      StampRun run;
      RunStamp(RealFileSystem(), board + "/callers.log", run);
      const std::string log = ReadFileBytes(board + "/callers.log");
      ASSERT_EQ(log.find("SECRET"), std::string::npos) << "run " << i << ": " << log;
      ++outcomes[run.Result.Ok() && log == kStamp + kKept ? "carried over" : Outcome(run)];
    }
  }
  close(folder);
  EXPECT_EQ(TreeState(secret.Folder), secret_before);
  // Carried over, found as it stands, or refused as swapped at the look.
  for (const auto& [outcome, count] : outcomes) {
    EXPECT_TRUE(outcome == "carried over" || outcome == "000 00000000" ||
                outcome == "005 00020080")
        << outcome << " " << count;
  }
  EXPECT_GT(outcomes["carried over"], 0);
}

// Root's board links its log into the other user's folder, where that user
// exchanges the log's folder with a link to root's folder, over and over.
// The rewrite makes, links, renames and removes its files in the folder the
// walk ended in, or refuses the link: nothing is made, changed or read in
// root's folder.
TEST(RootPaths, ALinkedLogsFolderSwappedForALinkNeverTakesTheRewriteElsewhere) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  RaceFolder top;
  const Secret secret(top);
  WriteFileBytes(secret.Folder + "/node1.log", kSecret);
  chmod((secret.Folder + "/node1.log").c_str(), 0600);
  const std::string user = top.PathOf("user");
  fs::create_directory(user);
  fs::create_directory(user + "/logs");
  GiveToOtherUser(user);
  GiveToOtherUser(user + "/logs");
  ASSERT_TRUE(AsOtherUser(
      [&] { return symlink(secret.Folder.c_str(), (user + "/alt").c_str()) == 0; }));
  const int logs = open((user + "/logs").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(logs, 0);
  fs::create_directory(top.PathOf("board"));
  fs::create_symlink("../user/logs/node1.log", top.PathOf("board/callers.log"));
  const auto secret_before = TreeState(secret.Folder);
  std::map<std::string, int> outcomes;
  {
    Exchanger exchanger(user, {{"logs", "alt"}});
    ASSERT_TRUE(exchanger.Ready);
    for (int i = 0; RaceGoesOn(i, kLinkedRewrites, outcomes, {"stamped", "005 0002001A"}); ++i) {
      PutFile(logs, "node1.log", kCall);
      StampRun run;
      RunStamp(RealFileSystem(), top.PathOf("board/callers.log"), run);
      char bytes[256] = {};
      const int fd = openat(logs, "node1.log", O_RDONLY);
      ASSERT_GE(read(fd, bytes, sizeof bytes - 1), 0);
      close(fd);
      ASSERT_EQ(std::string(bytes).find("SECRET"), std::string::npos) << "run " << i;
      ++outcomes[run.Result.Ok() && std::string(bytes).starts_with(">>> This") ? "stamped"
                                                                                : Outcome(run)];
    }
  }
  close(logs);
  EXPECT_EQ(TreeState(secret.Folder), secret_before);
  // Stamped through the folder, or refused at the other user's link.
  for (const auto& [outcome, count] : outcomes) {
    EXPECT_TRUE(outcome == "stamped" || outcome == "005 0002001A") << outcome << " " << count;
  }
  EXPECT_GT(outcomes["stamped"], 0);
  EXPECT_GT(outcomes["005 0002001A"], 0);
}

// Root's own callsums.cfg in the other user's folder, which that user
// exchanges with a link to a root-only file: the configuration read is
// root's, or none; never the first lines of that file as the board's name
// and bulletin paths.
TEST(RootPaths, AConfigurationSwappedForALinkIsNeverReadThroughIt) {
  if (const std::string why = WhyNotOtherUser(); !why.empty()) GTEST_SKIP() << why;
  RaceFolder top;
  const Secret secret(top);
  const std::string board = top.PathOf("user");
  fs::create_directory(board);
  GiveToOtherUser(board);
  WriteFileBytes(board + "/callsums.cfg", "The Dusty Modem\r\n\r\nplain.bul\r\nansi.bul\r\n");
  ASSERT_TRUE(AsOtherUser([&] {
    return symlink((secret.Folder + "/victim.txt").c_str(), (board + "/cfg.alt").c_str()) == 0;
  }));
  std::map<std::string, int> outcomes;
  {
    Exchanger exchanger(board, {{"callsums.cfg", "cfg.alt"}});
    ASSERT_TRUE(exchanger.Ready);
    for (int i = 0; RaceGoesOn(i, kConfigLoads, outcomes, {"read", "005 00010018"}); ++i) {
      Console console;
      RunConfig config;
      bool missing = false;
      const Status status = LoadRunConfig(RealFileSystem(), (board + "/callsums.cfg").c_str(),
                                          console, config, missing);
      ASSERT_EQ(config.BbsName.find("SECRET"), std::string::npos) << "load " << i;
      char site[16];
      std::snprintf(site, sizeof site, "%03d %08X", status.ErrorNumber, status.Site);
      ++outcomes[status.Ok() && config.BbsName == "The Dusty Modem" ? "read" : site];
    }
  }
  // Read, or refused as a link another user could have planted or swapped.
  for (const auto& [outcome, count] : outcomes) {
    EXPECT_TRUE(outcome == "read" || outcome == "005 00010018") << outcome << " " << count;
  }
  EXPECT_GT(outcomes["read"], 0);
  EXPECT_GT(outcomes["005 00010018"], 0);
}

}  // namespace
