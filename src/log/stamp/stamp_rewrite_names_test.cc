// The names beside the log that the rewrite uses: leftovers of a cut run
// go at the next rewrite and only then, and nothing planted under the
// temporary name is ever written through or swapped in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log/stamp/stamp_rewrite.h"
#include "log/stamp/stamp_sites.h"
#include "log/stamp/stamp.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "support/stamp_board.h"

namespace {

const timespec kLogTime = LocalMoment(1996, 8, 19, 22, 10, 33, 987654321);

TEST(StampRewrite, LeftoversOfACutRunAreCleared) {
  BoardDir dir;
  const std::string log = dir.PathOf("callers.log");
  dir.Write("callers.log", "a\r\n");
  SetFileTime(log, kLogTime);
  dir.Write("callers.tmp", "half a new log");
  dir.Write("callers.bak", "an old log");
  StampRun run;
  RunStamp(RealFileSystem(), log, run);
  ASSERT_TRUE(run.Result.Ok());
  EXPECT_EQ(dir.Read("callers.log"), StampLineOf("22:10:33", "08-19-96") + "a\r\n");
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
}

// The temporary name is cleared for a rewrite: a run that rewrites nothing
// leaves alone every other file of the folder that the log does not hold.
TEST(StampRewrite, ARunWithoutARewriteLeavesOtherFilesAlone) {
  BoardDir dir;
  const std::string stamped = StampLineOf("22:10:33", "08-19-96") + "a\r\n";
  dir.Write("callers.log", stamped);
  dir.Write("callers.tmp", "a file of the sysop's");
  dir.Write("callers.bak", "kept until the next rewrite");
  StampRun run;
  RunStamp(RealFileSystem(), dir.PathOf("callers.log"), run);
  ASSERT_TRUE(run.Result.Ok());
  EXPECT_EQ(dir.Read("callers.log"), stamped);
  EXPECT_EQ(dir.Read("callers.tmp"), "a file of the sysop's");
  EXPECT_EQ(NamesIn(dir.Path),
            (std::vector<std::string>{"callers.bak", "callers.log", "callers.tmp"}));
}

TEST(StampRewrite, ALeftoverTemporaryFileGoesAtTheNextRewrite) {
  BoardDir dir;
  dir.Write("callers.log", "Bob called at 10:00:00 on 01-31-95\r\n");
  dir.Write("callers.tmp", "half a new log");
  StampRun run;
  RunStamp(RealFileSystem(), dir.PathOf("callers.log"), run);
  ASSERT_TRUE(run.Result.Ok());
  EXPECT_EQ(dir.Read("callers.log"),
            StampLineOf("10:00:00", "01-31-95") + "Bob called at 10:00:00 on 01-31-95\r\n");
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
}

TEST(StampRewrite, NeverWritesThroughALinkUnderTheTemporaryName) {
  BoardDir dir;
  dir.Write("callers.log", "a\r\n");
  dir.Write("precious", "untouched");
  // Planted after the leftovers are cleared, right before the create.
  FaultyFileSystem files;
  files.BeforeEachCall = [&](const FileCall& call) {
    if (call.Kind == FileCallKind::Open && call.Path == dir.PathOf("callers.tmp")) {
      symlink("precious", dir.PathOf("callers.tmp").c_str());
    }
  };
  StampRun run;
  RunStamp(files, dir.PathOf("callers.log"), run);
  EXPECT_FALSE(run.Result.Ok());
  EXPECT_EQ(run.Result.Site, kSiteStampCreate);
  EXPECT_EQ(dir.Read("precious"), "untouched");
  EXPECT_EQ(dir.Read("callers.log"), "a\r\n");
}

TEST(StampRewrite, AnotherFileUnderTheTemporaryNameIsNeverSwappedIn) {
  // As when a second run cleared the name and began a log of its own.
  BoardDir dir;
  dir.Write("callers.log", "a\r\n");
  FaultyFileSystem files;
  files.BeforeEachCall = [&](const FileCall& call) {
    if (call.Kind == FileCallKind::StatLink && call.Path == dir.PathOf("callers.tmp")) {
      unlink(dir.PathOf("callers.tmp").c_str());
      dir.Write("callers.tmp", "another run's half log");
    }
  };
  StampRun run;
  RunStamp(files, dir.PathOf("callers.log"), run);
  EXPECT_FALSE(run.Result.Ok());
  EXPECT_EQ(run.Result.Site, kSiteStampStillOurs);
  EXPECT_EQ(dir.Read("callers.log"), "a\r\n");
  EXPECT_EQ(dir.Read("callers.tmp"), "another run's half log");
}

}  // namespace
