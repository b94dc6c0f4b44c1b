// The real program on a board brought over from DOS: laid out as a DOS
// emulator mounts it, its callsums.cfg written on DOS or edited here.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/board_dir.h"
#include "support/bulletin_data.h"
#include "support/stamp_board.h"

namespace {

namespace fs = std::filesystem;

constexpr char kStampLine[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n";
constexpr char kUnstampedLog[] = "Joe called at 01:02:03 on 04-05-06\r\n";

// A folder `dos` that an emulator mounts as C:, with the board in C:\SF:
// the program runs in Board, whose files are written in upper case as DOS
// leaves them.
struct EmulatorTree {
  EmulatorTree() {
    Root = fs::canonical(RootDir.Path).string();
    // The board folder takes the place of the second directory, which goes.
    fs::remove_all(Board.Path);
    Board.Path = Root + "/dos/SF";
    fs::create_directories(Board.Path);
  }
  BoardDir RootDir;
  BoardDir Board;
  std::string Root;
};

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%y", std::localtime(&now));
  return text;
}

// A bulletin with every figure 0 for the board `name` (15 characters), dated
// from the stamp line to the day of the run, which may end after midnight.
::testing::AssertionResult IsZeroBulletin(const char* data, const std::string& name,
                                          const std::string& actual, const std::string& day) {
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  for (const std::string& end : {day, Today()}) {
    std::string pattern = LoadBulletinPattern(data, end);
    pattern.replace(pattern.find("The Dusty Modem"), 15, name);
    result = MatchesBulletin(pattern, actual);
    if (result) return result;
  }
  return result;
}

// Every name under `folder`, from it, with what each holds.
std::map<std::string, std::string> TreeOf(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    const struct stat st = FileFacts(entry.path().string());
    tree[name] = entry.is_directory()
                     ? "folder"
                     : std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec) + ": " +
                           Printable(ReadFileBytes(entry.path().string()));
  }
  return tree;
}

void ExpectNoDosNames(const std::string& folder) {
  for (const auto& [name, content] : TreeOf(folder)) {
    EXPECT_EQ(name.find_first_of("\\:"), std::string::npos) << name;
  }
}

struct MovedBoard {
  const char* Name;
  std::string Config;
  std::string BulletinFolder;            // as the host spells it
  std::vector<std::string> OldEntries;   // in that folder before the run
  std::string BbsName;                   // as the bulletins show it, 15 bytes
  std::vector<std::string> Entries;      // in that folder after the run
  std::string PlainName, AnsiName;
};

TEST(DosBoard, ConfigurationFromDosOrEditedHereWritesTheBoardsBulletins) {
  const std::string dos_paths = "C:\\SF\\BULLETS\\STATS.BBS\r\nbullets\\stats.ans \r\n";
  const MovedBoard boards[] = {
      {"written on DOS", "The Dusty Modem\r\nCALLSUMS setup\r\n" + dos_paths, "BULLETS", {},
       "The Dusty Modem", {"STATS.BBS", "stats.ans"}, "STATS.BBS", "stats.ans"},
      {"saved with LF line ends, folder and an old bulletin in other case",
       "The Dusty Modem\nCALLSUMS setup\nC:\\SF\\BULLETS\\STATS.BBS\nbullets\\stats.ans \n",
       "Bullets", {"STATS.ANS", "WELCOME.BBS"}, "The Dusty Modem",
       {"STATS.ANS", "STATS.BBS", "WELCOME.BBS"}, "STATS.BBS", "STATS.ANS"},
      {"saved as UTF-8 with a byte-order mark",
       "\xEF\xBB\xBFThe Dusty Caf\xC3\xA9!\r\n\xC2\xBB setup \xC2\xAB\r\n" + dos_paths, "bullets",
       {}, "The Dusty Caf\x82!", {"STATS.BBS", "stats.ans"}, "STATS.BBS", "stats.ans"},
  };
  for (const MovedBoard& board : boards) {
    SCOPED_TRACE(board.Name);
    EmulatorTree tree;
    tree.Board.Write("CALLSUMS.CFG", board.Config);
    tree.Board.Write("CALLERS.LOG", kStampLine);
    const std::string bulletins = tree.Board.PathOf(board.BulletinFolder);
    fs::create_directory(bulletins);
    for (const std::string& name : board.OldEntries) {
      WriteFileBytes(bulletins + "/" + name, "an old file\r\n");
    }
    const std::string day = Today();
    const ProgramRun run = RunProgram(tree.Board);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stdout, "");
    EXPECT_TRUE(run.Stderr.ends_with("\nCALLSUMS Finished, Have a Nice Day!!\n")) << run.Stderr;
    EXPECT_EQ(NamesIn(bulletins), board.Entries);
    EXPECT_TRUE(IsZeroBulletin("plain_zeros.txt", board.BbsName,
                               ReadFileBytes(bulletins + "/" + board.PlainName), day));
    EXPECT_TRUE(IsZeroBulletin("ansi_zeros.txt", board.BbsName,
                               ReadFileBytes(bulletins + "/" + board.AnsiName), day));
    std::vector<std::string> board_names = {"CALLERS.LOG", "CALLSUMS.CFG", board.BulletinFolder};
    std::sort(board_names.begin(), board_names.end());
    EXPECT_EQ(NamesIn(tree.Board.Path), board_names);
    ExpectNoDosNames(tree.Root);
  }
}

struct StoppedBoard {
  const char* Name;
  std::string PlainPath, AnsiPath;
  int ExitCode;
  std::string Report;
  std::string Window;  // the status window's rows at the end
};

TEST(DosBoard, ADriveOrDeviceThatCannotBeHadStopsTheRunBeforeAnythingIsWritten) {
  const StoppedBoard boards[] = {
      {"an unmapped drive", "D:\\BULL\\STATS.BBS", "STATS.ANS", 3,
       "Runtime error 003 at 0004:0005.\r\n",
       "Drive D: not Found!! Set CALLSUMS_DRIVE_D to its Folder.\n"},
      {"the board's drive unknown", "STATS.BBS", "\\BULL\\STATS.ANS", 3,
       "Runtime error 003 at 0005:0005.\r\n",
       "Board's Drive not Found!! Set CALLSUMS_DRIVE_<its Letter> to its Folder.\n"},
      {"a printer", "STATS.BBS", "C:\\SF\\PRN.ANS", 152, "Runtime error 152 at 0005:0005.\r\n",
       "Device PRN not Ready!!\n"},
  };
  for (const StoppedBoard& board : boards) {
    SCOPED_TRACE(board.Name);
    EmulatorTree tree;
    tree.Board.Write("CALLSUMS.CFG",
                     "Board\r\n\r\n" + board.PlainPath + "\r\n" + board.AnsiPath + "\r\n");
    tree.Board.Write("CALLERS.LOG", kUnstampedLog);  // a stamp would rewrite it
    fs::create_directory(tree.Board.PathOf("BULL"));
    const std::map<std::string, std::string> before = TreeOf(tree.Root);
    const ProgramRun run = RunProgram(tree.Board);
    EXPECT_EQ(run.ExitCode, board.ExitCode);
    EXPECT_EQ(run.Stdout, board.Report);
    EXPECT_EQ(WindowRows(run.Stderr), board.Window) << run.Stderr;
    EXPECT_EQ(TreeOf(tree.Root), before) << "the run changed the tree";
  }
}

// A drive mapped as an emulator's mount table would, beside the devices NUL
// and CON.
TEST(DosBoard, MappedDrivesAndTheNullAndConsoleDevices) {
  struct Case {
    const char* Name;
    std::string PlainPath, AnsiPath;
    bool PlainOnDrive;  // else the ANSI bulletin goes to the drive
    bool AnsiOnStdout;
  } cases[] = {
      {"plain on the drive, ANSI to CON", "E:\\WWW\\STATS.TXT", "con", true, true},
      {"plain to NUL, ANSI on the drive", "NUL.BBS", "e:\\www\\stats.txt", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EmulatorTree tree;
    fs::create_directories(tree.Root + "/web/www");
    tree.Board.Write("CALLSUMS.CFG",
                     "The Dusty Modem\r\n\r\n" + c.PlainPath + "\r\n" + c.AnsiPath + "\r\n");
    tree.Board.Write("CALLERS.LOG", kStampLine);
    ASSERT_EQ(setenv("CALLSUMS_DRIVE_E", (tree.Root + "/web").c_str(), 1), 0);
    const std::string day = Today();
    const ProgramRun run = RunProgram(tree.Board);
    unsetenv("CALLSUMS_DRIVE_E");
    EXPECT_EQ(run.ExitCode, 0);
    const std::string on_drive = ReadFileBytes(tree.Root + "/web/www/" +
                                               (c.PlainOnDrive ? "STATS.TXT" : "stats.txt"));
    EXPECT_TRUE(IsZeroBulletin(c.PlainOnDrive ? "plain_zeros.txt" : "ansi_zeros.txt",
                               "The Dusty Modem", on_drive, day));
    EXPECT_EQ(NamesIn(tree.Root + "/web/www").size(), 1u);
    if (c.AnsiOnStdout) {
      EXPECT_TRUE(IsZeroBulletin("ansi_zeros.txt", "The Dusty Modem", run.Stdout, day));
    } else {
      EXPECT_EQ(run.Stdout, "");
    }
    EXPECT_EQ(NamesIn(tree.Board.Path), (std::vector<std::string>{"CALLERS.LOG", "CALLSUMS.CFG"}));
    ExpectNoDosNames(tree.Root);
  }
}

}  // namespace

namespace {

// Two paths that differ only in letter case are one file on DOS: it ends up
// holding the ANSI bulletin, written last, under the plain one's spelling.
TEST(DosBoard, PathsEqualButForLetterCaseAreOneBulletin) {
  const struct {
    const char* Name;
    std::string PlainPath, AnsiPath;
    std::vector<std::string> Old;  // in Bull before the run
    std::string File;              // the one bulletin in Bull
  } cases[] = {
      {"both new", "BULL\\STATS.BBS", "bull\\stats.bbs", {}, "STATS.BBS"},
      {"the plain one there in a third spelling", "BULL\\STATS.BBS", "bull\\stats.bbs",
       {"Stats.Bbs"}, "Stats.Bbs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EmulatorTree tree;
    tree.Board.Write("CALLSUMS.CFG",
                     "The Dusty Modem\r\n\r\n" + c.PlainPath + "\r\n" + c.AnsiPath + "\r\n");
    tree.Board.Write("CALLERS.LOG", kStampLine);
    fs::create_directory(tree.Board.PathOf("Bull"));
    for (const std::string& name : c.Old) tree.Board.Write("Bull/" + name, "old\r\n");
    const std::string day = Today();
    const ProgramRun run = RunProgram(tree.Board);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(NamesIn(tree.Board.PathOf("Bull")), std::vector<std::string>{c.File});
    EXPECT_TRUE(IsZeroBulletin("ansi_zeros.txt", "The Dusty Modem",
                               tree.Board.Read("Bull/" + c.File), day));
  }
}

}  // namespace
