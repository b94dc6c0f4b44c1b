// A bulletin written in place: over a link or a file of several names, where
// its folder takes no new files, and always cut to its new length, with a
// file too large for the size limit refused before its first byte.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "bulletin/bulletin_file.h"
#include "bulletin/bulletin_sites.h"
#include "support/board_dir.h"
#include "support/bulletin_data.h"
#include "support/bulletin_writing.h"
#include "support/faulty_file_system.h"

namespace {

TEST(BulletinWriters, FolderClosedToNewFilesStillEmptiesAWritableBulletin) {
  BoardDir dir;
  dir.Write("b.txt", std::string(5000, 'o'));
  FaultyFileSystem files;
  files.FailEvery(FileCallKind::Open, dir.Path + "/<no name>", EACCES);
  BulletinConsole screen;
  const size_t noted = FilesWrittenInPlace().size();
  ASSERT_TRUE(WritePlain(files, screen.console, dir.PathOf("b.txt")).Ok());
  EXPECT_TRUE(MatchesBulletin(PlainPattern(), dir.Read("b.txt")));
  ASSERT_EQ(FilesWrittenInPlace().size(), noted + 1);
  EXPECT_EQ(FilesWrittenInPlace().back().Path, dir.PathOf("b.txt"));
  EXPECT_EQ(FilesWrittenInPlace().back().Reason, "its folder takes no new files");
}

// Written in place, a bulletin too large for the file size limit fails
// before its first byte: last night's stays whole.
TEST(BulletinWriters, ABulletinWrittenInPlaceFailsWholeAtTheFileSizeLimit) {
  BoardDir dir;
  const std::string old_bulletin(600, 'o');
  dir.Write("b.txt", old_bulletin);
  FaultyFileSystem files;
  files.FailEvery(FileCallKind::Open, dir.Path + "/<no name>", EACCES);
  rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  BulletinConsole screen;
  const Status status = WritePlain(files, screen.console, dir.PathOf("b.txt"));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status.ErrorNumber, 101);
  EXPECT_EQ(status.Site, kPlainBulletinSites.Create + 1);
  EXPECT_EQ(dir.Read("b.txt"), old_bulletin);
  EXPECT_EQ(files.CallsOf(FileCallKind::Write).size(), 0u) << files.CallList();
}

// A link and a file of two names are written in place, so that every name
// shows the new bulletin, with no bytes of a longer old one after it.
TEST(BulletinWriters, LinksAndSecondNamesAreWrittenInPlace) {
  BoardDir dir;
  dir.Write("target.txt", std::string(5000, 'o'));
  ASSERT_EQ(symlink("target.txt", dir.PathOf("link.txt").c_str()), 0);
  dir.Write("one.ans", std::string(5000, 'o'));
  ASSERT_EQ(link(dir.PathOf("one.ans").c_str(), dir.PathOf("two.ans").c_str()), 0);
  BulletinConsole screen;
  ASSERT_TRUE(WritePlain(RealFileSystem(), screen.console, dir.PathOf("link.txt")).Ok());
  ASSERT_TRUE(WriteAnsi(RealFileSystem(), screen.console, dir.PathOf("one.ans")).Ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.PathOf("link.txt")));
  EXPECT_TRUE(MatchesBulletin(PlainPattern(), dir.Read("target.txt")));
  EXPECT_TRUE(MatchesBulletin(AnsiPattern(), dir.Read("two.ans")));
  EXPECT_EQ(Entries(dir),
            (std::set<std::string>{"link.txt", "one.ans", "target.txt", "two.ans"}));
}

// Written in place without room reserved first, a file is still cut where
// its writes ended; WriteBoardFile writes any bytes with the same care.
TEST(BulletinWriters, AFileWrittenInPlaceIsCutToItsNewLength) {
  BoardDir dir;
  dir.Write("one.htm", std::string(5000, 'o'));
  ASSERT_EQ(link(dir.PathOf("one.htm").c_str(), dir.PathOf("two.htm").c_str()), 0);
  BulletinFile file;
  ASSERT_TRUE(CreateBulletinFile(RealFileSystem(), dir.PathOf("one.htm"), kPlainBulletinSites,
                                 file).Ok());
  ASSERT_TRUE(WriteBytes(file.Writer, "new\r\n").Ok());
  ASSERT_TRUE(FinishBulletinFile(RealFileSystem(), file).Ok());
  EXPECT_EQ(dir.Read("two.htm"), "new\r\n");
  ASSERT_TRUE(WriteBoardFile(RealFileSystem(), dir.PathOf("one.htm"), kAnsiBulletinSites,
                             "x").Ok());
  EXPECT_EQ(dir.Read("two.htm"), "x");
  ASSERT_TRUE(WriteBoardFile(RealFileSystem(), dir.PathOf("new.htm"), kAnsiBulletinSites,
                             "a page").Ok());
  EXPECT_EQ(dir.Read("new.htm"), "a page");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"new.htm", "one.htm", "two.htm"}));
}

}  // namespace
