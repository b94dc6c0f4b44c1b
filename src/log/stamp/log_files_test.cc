#include "log/stamp/log_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/board_dir.h"
#include "support/faulty_file_system.h"

namespace {

struct SiblingCase {
  const char* Name;
  const char* Extension;
  const char* Sibling;
};

TEST(SiblingName, FollowsTheLetterCaseOfTheOldExtension) {
  const SiblingCase cases[] = {
      {"callers.log", "bak", "callers.bak"},
      {"CALLERS.LOG", "bak", "CALLERS.BAK"},
      {"Callers.Log", "tmp", "Callers.Tmp"},
      {"CALLERS.Lo", "bak", "CALLERS.Bak"},  // a short extension: its last letter goes on
      {"calls", "bak", "calls.bak"},
      {"CALLS", "bak", "CALLS.BAK"},
      {".log", "bak", ".log.bak"},
      {"archive.2024.log", "tmp", "archive.2024.tmp"},
      // Never the log's own name, in any letter case.
      {"callers.bak", "bak", "callers.bak.bak"},
      {"CALLERS.TMP", "tmp", "CALLERS.TMP.TMP"},
      {"callers.BAK", "bak", "callers.BAK.BAK"},
  };
  for (const SiblingCase& c : cases) {
    EXPECT_EQ(SiblingName(c.Name, c.Extension), c.Sibling) << c.Name;
  }
}

TEST(FindLogFiles, NamesTheHelperFilesBesideTheLog) {
  LogFiles names;
  ASSERT_TRUE(FindLogFiles(RealFileSystem(), "CALLERS.LOG", names).Ok());
  EXPECT_EQ(names.Log, "CALLERS.LOG");
  EXPECT_EQ(names.Folder, ".");
  EXPECT_EQ(names.Temporary, "CALLERS.TMP");
  EXPECT_EQ(names.Backup, "CALLERS.BAK");
}

TEST(FindLogFiles, FollowsLinksToTheFileItself) {
  BoardDir dir;
  ASSERT_EQ(mkdir(dir.PathOf("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.PathOf("a/b").c_str(), 0755), 0);
  dir.Write("a/b/host.log", "x");
  // Relative links resolve from the folder of the link that holds them.
  ASSERT_EQ(symlink("b/host.log", dir.PathOf("a/mid").c_str()), 0);
  ASSERT_EQ(symlink("a/mid", dir.PathOf("callers.log").c_str()), 0);
  LogFiles names;
  ASSERT_TRUE(FindLogFiles(RealFileSystem(), dir.PathOf("callers.log"), names).Ok());
  EXPECT_EQ(names.Log, dir.PathOf("a/b/host.log"));
  EXPECT_EQ(names.Folder, dir.PathOf("a/b"));
  // In another folder, names that no other program's files can have.
  EXPECT_EQ(names.Temporary, dir.PathOf("a/b/host.log.callsums-tmp"));
  EXPECT_EQ(names.Backup, dir.PathOf("a/b/host.log.callsums-bak"));
}

TEST(FindLogFiles, ALinkThatCannotBeReadStopsTheRun) {
  // Going on would rename the new log over the link itself.
  BoardDir dir;
  dir.Write("host.log", "x");
  ASSERT_EQ(symlink("host.log", dir.PathOf("callers.log").c_str()), 0);
  for (const FileCallKind kind : {FileCallKind::StatLink, FileCallKind::ReadLink}) {
    SCOPED_TRACE(NameOf(kind));
    FaultyFileSystem files;
    files.FailCall(1, EIO, kind);
    LogFiles names;
    const Status status = FindLogFiles(files, dir.PathOf("callers.log"), names);
    EXPECT_FALSE(status.Ok());
    EXPECT_EQ(status.Site >> 16, 0x0002u);
  }
}

}  // namespace
