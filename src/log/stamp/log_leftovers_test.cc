#include "log/stamp/log_leftovers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "log/stamp/log_copy.h"
#include "log/stamp/stamp_sites.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "support/hooked_file_system.h"
#include "support/stamp_board.h"

namespace {

const std::string kOld = "Ann called at 09:30:00 on 05-06-97\r\nConnected at 2400 baud\r\n";
const std::string kStamped = StampLineOf("09:30:00", "05-06-97") + kOld;

// What a stamped board keeps of a leftover beside its log.
TEST(Leftovers, GoOnlyOnceTheStampedLogHoldsAllOfThem) {
  struct Case {
    const char* Name;
    const char* File;  // beside the log, in the board folder or beside a linked log
    std::string Bytes;
    bool Kept;
  };
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked log" : "log in place");
    for (const Case& c : {
             Case{"the old log of a cut swap", "bak", kOld, false},
             Case{"the old log with a line the new one lacks", "bak", kOld + "Lost\r\n", true},
             Case{"someone else's file", "bak", "the sysop's notes\r\n", true},
             Case{"a new log cut short", "tmp", kStamped.substr(0, 100), false},
             Case{"a file that is not the log's beginning", "tmp", "half of another log", true},
         }) {
      SCOPED_TRACE(c.Name);
      BoardDir dir;
      std::string log = dir.PathOf("callers.log");
      std::string leftover = dir.PathOf(std::string("callers.") + c.File);
      if (linked) {
        ASSERT_EQ(mkdir(dir.PathOf("logs").c_str(), 0755), 0);
        ASSERT_EQ(symlink("logs/node1.log", log.c_str()), 0);
        log = dir.PathOf("logs/node1.log");
        leftover = log + ".callsums-" + c.File;
        // Files of the same names as in the board folder belong to others there.
        WriteFileBytes(dir.PathOf("logs/node1.bak"), kOld);
        WriteFileBytes(dir.PathOf("logs/node1.tmp"), kStamped.substr(0, 100));
      }
      WriteFileBytes(log, kStamped);
      WriteFileBytes(leftover, c.Bytes);
      StampRun run;
      RunStamp(RealFileSystem(), dir.PathOf("callers.log"), run);
      ASSERT_TRUE(run.Result.Ok());
      EXPECT_EQ(ReadFileBytes(log), kStamped);
      EXPECT_EQ(access(leftover.c_str(), F_OK) == 0, c.Kept);
      if (c.Kept) {
        EXPECT_EQ(ReadFileBytes(leftover), c.Bytes);
      }
      if (linked) {
        EXPECT_EQ(ReadFileBytes(dir.PathOf("logs/node1.bak")), kOld);
        EXPECT_EQ(ReadFileBytes(dir.PathOf("logs/node1.tmp")), kStamped.substr(0, 100));
      }
    }
  }
}

// The log as the rewrite leaves it: a stamp line, then `old` as its copy writes it.
void WriteStampedCopy(const BoardDir& dir, const std::string& old) {
  dir.Write("old", old);
  TextReader source;
  TextWriter target;
  Console console;
  uint64_t lines = 0;
  ASSERT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("old").c_str(), 1, source).Ok());
  ASSERT_TRUE(CreateTextFile(RealFileSystem(), dir.PathOf("callers.log"), 1, target).Ok());
  ASSERT_TRUE(WriteLine(target, StampLineOf("09:30:00", "05-06-97").substr(0, 78)).Ok());
  ASSERT_TRUE(CopyLogText(source, target, console, lines).Ok());
  ASSERT_TRUE(CloseTextWriter(target).Ok());
  ASSERT_TRUE(CloseTextReader(source).Ok());
  unlink(dir.PathOf("old").c_str());
}

// Old logs of every line end the copy changes: a CR without LF, an LF alone, a last line
// without CR, bytes 26. The old log goes when the log holds it as copied,
// and stays with one byte more or one byte changed.
TEST(Leftovers, TheOldLogIsRecognisedAsItsCopyWroteIt) {
  // The sync before the look is another test's: here it would only wait for the disk.
  HookedFileSystem files;
  files.SyncHook = [](int) { return 0; };
  std::mt19937 random(5061997);
  const std::string alphabet = "ab\r\r\n\x1A";
  for (int trial = 0; trial < 300; ++trial) {
    std::string old(std::uniform_int_distribution<size_t>(0, 24)(random), 'a');
    for (char& c : old) c = alphabet[std::uniform_int_distribution<size_t>(0, 5)(random)];
    SCOPED_TRACE(testing::PrintToString(old));
    std::string changed = old + "x";
    if (!old.empty()) changed = old, changed[random() % old.size()] = 'x';
    // One board for the three: the look leaves the log as it is.
    BoardDir dir;
    WriteStampedCopy(dir, old);
    const std::string stamped = dir.Read("callers.log");
    for (const auto& [bak, kept_now] : {std::pair{old, false}, std::pair{old + "x", true},
                                    std::pair{changed, true}}) {
      unlink(dir.PathOf("callers.bak").c_str());
      dir.Write("callers.bak", bak);
      LogFiles names;
      int log_fd = -1;
      ASSERT_TRUE(OpenLogFiles(RealFileSystem(), dir.PathOf("callers.log"), names, log_fd).Ok());
      ASSERT_GE(log_fd, 0);
      close(log_fd);
      KeptBackup kept = KeptBackup::None;
      ASSERT_TRUE(ClearLeftovers(files, names, kept).Ok());
      CloseLogFolder(files, names);
      EXPECT_EQ(kept == KeptBackup::NoNote, kept_now) << testing::PrintToString(bak);
      EXPECT_EQ(dir.Exists("callers.bak"), kept_now) << testing::PrintToString(bak);
      EXPECT_TRUE(dir.Read("callers.log") == stamped);
    }
  }
}

TEST(Leftovers, StayWhenTheStampedLogCannotBeSyncedFirst) {
  BoardDir dir;
  dir.Write("callers.log", kStamped);
  dir.Write("callers.bak", kOld);
  FaultyFileSystem files;
  files.FailCall(1, EIO, FileCallKind::Sync);
  StampRun run;
  RunStamp(files, dir.PathOf("callers.log"), run);
  ASSERT_TRUE(run.Result.Ok());
  EXPECT_TRUE(files.FaultFired());
  EXPECT_EQ(dir.Read("callers.bak"), kOld);
}

TEST(Leftovers, TheOldLogOfASwapCutAfterItsRenameGoesAtTheNextRun) {
  BoardDir dir;
  dir.Write("callers.log", kOld);
  FaultyFileSystem files;
  files.FailCall(2, EIO, FileCallKind::Sync);  // the folder, right after the rename
  StampRun run;
  RunStamp(files, dir.PathOf("callers.log"), run);
  EXPECT_EQ(run.Result.Site, kSiteStampFolderSync);
  EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"callers.bak", "callers.log"}));
  StampRun next;
  RunStamp(RealFileSystem(), dir.PathOf("callers.log"), next);
  ASSERT_TRUE(next.Result.Ok());
  EXPECT_EQ(dir.Read("callers.log"), kStamped);
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
}

// A rewrite beside a linked log makes and clears only files of its own.
TEST(Leftovers, ARewriteBesideALinkedLogLeavesOthersFilesAlone) {
  BoardDir dir;
  ASSERT_EQ(mkdir(dir.PathOf("logs").c_str(), 0755), 0);
  ASSERT_EQ(symlink("logs/node1.log", dir.PathOf("callers.log").c_str()), 0);
  WriteFileBytes(dir.PathOf("logs/node1.log"), kOld);
  WriteFileBytes(dir.PathOf("logs/node1.bak"), "node 1's own backup");
  WriteFileBytes(dir.PathOf("logs/node1.tmp"), "node 1's own scratch file");
  StampRun run;
  RunStamp(RealFileSystem(), dir.PathOf("callers.log"), run);
  ASSERT_TRUE(run.Result.Ok());
  EXPECT_EQ(ReadFileBytes(dir.PathOf("logs/node1.log")), kStamped);
  EXPECT_EQ(ReadFileBytes(dir.PathOf("logs/node1.bak")), "node 1's own backup");
  EXPECT_EQ(ReadFileBytes(dir.PathOf("logs/node1.tmp")), "node 1's own scratch file");
  EXPECT_EQ(NamesIn(dir.PathOf("logs")),
            (std::vector<std::string>{"node1.bak", "node1.log", "node1.tmp"}));
}

}  // namespace
