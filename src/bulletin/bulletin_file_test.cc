// A bulletin written through a new file: its status rows, a create that
// fails before anything is shown, the old bulletin whole or the new one
// whole at every failure, its permission bits kept, and the names of our
// new files beside it. The in-place path is in bulletin_in_place_test.cc.
#include "bulletin/bulletin_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bulletin/ansi_bulletin.h"
#include "bulletin/bulletin_leftovers.h"
#include "support/board_dir.h"
#include "support/bulletin_cases.h"
#include "support/bulletin_data.h"
#include "support/bulletin_writing.h"
#include "support/faulty_file_system.h"

namespace {

// Masks off the file type, so 0100640 comes back as 0640. A failed stat records a failure and,
// because info starts zeroed, returns 0. stat follows links, so a link yields the bits of its
// target.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Both writers share one console, and each moves to its own row, so row 2 stays blank after the
// line already shown on row 1.
TEST(BulletinWriters, ShowTheirStatusOnRowsThreeAndFour) {
  BoardDir dir;
  BulletinConsole screen;
  WriteText(screen.console, "Processing Line: 1");
  EndLine(screen.console);
  RandomGenerator random;
  uint8_t count = 0;
  ASSERT_TRUE(WritePlain(RealFileSystem(), screen.console, dir.PathOf("b.txt")).Ok());
  ASSERT_TRUE(WriteAnsiBulletin(RealFileSystem(), screen.console, dir.PathOf("b.ans"),
                                Zeros().BbsName, Zeros().Period, Zeros().Counts, random, count)
                  .Ok());
  EXPECT_EQ(screen.Row(1), "Processing Line: 1");
  EXPECT_EQ(screen.Row(2), "");
  // The status text is 27 characters, 22 of words and 5 dots, and "DONE!" starts at column 27. It
  // covers the last dot, so four remain. The Ansi text has 21 and 6, so five remain there.
  EXPECT_EQ(screen.Row(3), "Writing Ascii Bulletin....DONE!");
  EXPECT_EQ(screen.Row(4), "Writing Ansi Bulletin.....DONE!");
  EXPECT_EQ(CursorColumnInWindow(screen.console), 1);
  // Ending the line after "DONE!" on row 4 leaves the cursor at the start of row 5.
  EXPECT_EQ(CursorRowInWindow(screen.console), 5);
  EXPECT_EQ(count, 28);
  EXPECT_TRUE(MatchesBulletin(PlainPattern(), dir.Read("b.txt")));
  EXPECT_TRUE(MatchesBulletin(AnsiPattern(), dir.Read("b.ans")));
  // An exact match of the folder's entries also proves that no temporary name outlived either
  // write.
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"b.ans", "b.txt"}));
}

struct CreateFailure {
  const char* Name;
  std::string Path;
  int ErrorNumber;
};

// WriteBulletin creates the file before it moves the cursor or shows the status text, so a failed
// create must leave the console as it was. Each case runs both writers on one console, and neither
// may touch it.
TEST(BulletinWriters, FailToCreateBeforeShowingAnything) {
  BoardDir dir;
  const CreateFailure cases[] = {
      {"missing folder", dir.PathOf("no-such-folder/b.txt"), 3},
      {"directory", dir.Path, 5},
      {"file as folder", dir.PathOf("plain/b.txt"), 3},
  };
  // Needed before the loop: the third case walks through this plain file as if it were a folder.
  // The table above holds only paths, so it can be built first.
  dir.Write("plain", "a file, not a folder");
  for (const CreateFailure& c : cases) {
    BulletinConsole screen;
    const Status plain = WritePlain(RealFileSystem(), screen.console, c.Path);
    EXPECT_EQ(plain.ErrorNumber, c.ErrorNumber) << c.Name;
    EXPECT_EQ(plain.Site, kPlainBulletinSites.Create) << c.Name;
    const Status ansi = WriteAnsi(RealFileSystem(), screen.console, c.Path);
    EXPECT_EQ(ansi.ErrorNumber, c.ErrorNumber) << c.Name;
    EXPECT_EQ(ansi.Site, kAnsiBulletinSites.Create) << c.Name;
    EXPECT_EQ(screen.Row(3), "") << c.Name;
    EXPECT_EQ(screen.Row(4), "") << c.Name;
    // Still on the first row, so not even the cursor moved.
    EXPECT_EQ(CursorRowInWindow(screen.console), 1) << c.Name;
    EXPECT_EQ(Entries(dir), std::set<std::string>{"plain"}) << c.Name;
  }
}

// /dev/full opens like any device but refuses each write with ENOSPC. It is not a regular file, so
// ReserveBulletinRoom returns early and the error comes from the write or its flush, reported as
// 101 at Create + 1.
TEST(BulletinWriters, FullDeviceFailsTheWriteBeforeDone) {
  BulletinConsole screen;
  const Status plain = WritePlain(RealFileSystem(), screen.console, "/dev/full");
  EXPECT_EQ(plain.ErrorNumber, 101);
  EXPECT_EQ(plain.Site, kPlainBulletinSites.Create + 1);
  // All five dots still stand: the flush comes before "DONE!", so the refused write returned
  // before anything covered the last one.
  EXPECT_EQ(screen.Row(3), "Writing Ascii Bulletin.....");
  BulletinConsole ansi_screen;
  const Status ansi = WriteAnsi(RealFileSystem(), ansi_screen.console, "/dev/full");
  EXPECT_EQ(ansi.ErrorNumber, 101);
  EXPECT_EQ(ansi.Site, kAnsiBulletinSites.Create + 1);
  EXPECT_EQ(ansi_screen.Row(4), "Writing Ansi Bulletin......");
}

// An empty path skips the folder walk, the temporary file and the reservation. The test double
// collects what is written in StandardOutput, which is cleared between the writers so that each
// pattern is matched against one bulletin alone.
TEST(BulletinWriters, EmptyPathWritesToStandardOutput) {
  BoardDir dir;
  FaultyFileSystem files;
  BulletinConsole screen;
  ASSERT_TRUE(WritePlain(files, screen.console, "").Ok());
  EXPECT_TRUE(MatchesBulletin(PlainPattern(), files.StandardOutput));
  files.StandardOutput.clear();
  ASSERT_TRUE(WriteAnsi(files, screen.console, "").Ok());
  EXPECT_TRUE(MatchesBulletin(AnsiPattern(), files.StandardOutput));
  // Written, after a look at what it is (a pipe's writes wait for room).
  for (const FileCall& call : files.Calls) {
    // Any open, close, sync or rename would fail here: standard output belongs to the caller and
    // must be left open.
    EXPECT_TRUE(call.Kind == FileCallKind::Write || call.Kind == FileCallKind::StatOpen)
        << files.CallList();
    EXPECT_EQ(call.Path, "<stdout>") << files.CallList();
  }
  EXPECT_EQ(screen.Row(3), "Writing Ascii Bulletin....DONE!");
  EXPECT_EQ(screen.Row(4), "Writing Ansi Bulletin.....DONE!");
}

// The second writer finds the first one's file as an old bulletin and renames its own over it, so
// the result is the later bulletin alone, neither appended to nor mixed with the first.
TEST(BulletinWriters, EqualPathsLeaveTheAnsiBulletin) {
  BoardDir dir;
  BulletinConsole screen;
  ASSERT_TRUE(WritePlain(RealFileSystem(), screen.console, dir.PathOf("same")).Ok());
  ASSERT_TRUE(WriteAnsi(RealFileSystem(), screen.console, dir.PathOf("same")).Ok());
  EXPECT_TRUE(MatchesBulletin(AnsiPattern(), dir.Read("same")));
  EXPECT_EQ(Entries(dir), std::set<std::string>{"same"});
}

// The offsets from Create tell the later steps apart: + 1 is reserving or writing, + 2 the close
// and + 3 the sync. The other three sites have values of their own.
bool IsPlainSite(uint32_t site) {
  const BulletinSites& s = kPlainBulletinSites;
  return site == s.Create || site == s.Create + 1 || site == s.Create + 2 ||
         site == s.Create + 3 || site == s.KeepMode || site == s.Replace ||
         site == s.PlantedLink;
}

// Fails each file system call in turn: the old bulletin stays whole with its
// permission bits, or the new one stands whole in its place; nothing else is left.
TEST(BulletinWriters, OldBulletinSurvivesAFailureAtEveryStep) {
  // The length matters: if a shorter bulletin were written over this one without cutting it, the
  // tail of dots would remain and the pattern would not match.
  const std::string old_bulletin = "last night's bulletin, longer than any new one" +
                                   std::string(3000, '.') + "\r\n";
  // No end condition, since the number of calls is found by running. If a run makes N calls, step
  // N asks for call N + 1 to fail, which never comes, so that run succeeds and ends the loop.
  for (int step = 0;; ++step) {
    BoardDir dir;
    dir.Write("b.txt", old_bulletin);
    ASSERT_EQ(chmod(dir.PathOf("b.txt").c_str(), 0640), 0);
    FaultyFileSystem files;
    files.FailCall(static_cast<size_t>(step) + 1, EIO);
    BulletinConsole screen;
    const Status status = WritePlain(files, screen.console, dir.PathOf("b.txt"));
    EXPECT_EQ(Entries(dir), std::set<std::string>{"b.txt"}) << "step " << step;
    // Holds on both outcomes: the old file is untouched, or KeepOwnerAndMode copied its bits. With
    // a umask of 022 an uncopied mode would show as 0644.
    EXPECT_EQ(ModeOf(dir.PathOf("b.txt")), 0640u) << "step " << step;
    if (!status.Ok()) {
      // EIO maps to 162 whichever call met it, so only the site tells which step failed.
      EXPECT_EQ(status.ErrorNumber, 162) << "step " << step;
      EXPECT_TRUE(IsPlainSite(status.Site)) << std::hex << status.Site;
      EXPECT_EQ(dir.Read("b.txt"), old_bulletin) << "failed at step " << step << "\n"
                                                 << files.CallList();
      continue;
    }
    EXPECT_TRUE(MatchesBulletin(PlainPattern(), dir.Read("b.txt"))) << "step " << step;
    // Success alone is not the end: a failed call whose result is ignored, such as closing the
    // probe of the old bulletin, still lets the write succeed, and later calls remain to be tried.
    if (step >= static_cast<int>(files.Calls.size())) break;
  }
}

// With no old bulletin, NameNewFile links the unnamed file straight to its final name and closes
// it afterwards. A failure at that close must therefore take the final name away again, or the
// folder would not be empty here.
TEST(BulletinWriters, NewBulletinAppearsWholeOrNotAtAll) {
  for (int step = 0;; ++step) {
    BoardDir dir;
    FaultyFileSystem files;
    files.FailCall(static_cast<size_t>(step) + 1, EIO);
    BulletinConsole screen;
    const Status status = WriteAnsi(files, screen.console, dir.PathOf("b.ans"));
    if (!status.Ok()) {
      EXPECT_EQ(Entries(dir), std::set<std::string>{}) << "failed at step " << step << "\n"
                                                       << files.CallList();
      continue;
    }
    EXPECT_TRUE(MatchesBulletin(AnsiPattern(), dir.Read("b.ans"))) << "step " << step;
    if (step >= static_cast<int>(files.Calls.size())) break;
  }
}

// Operation, PathPart and Errno choose the calls that fail and how; ErrorNumber and Site are what
// the writer must report for them.
struct KeptCase {
  const char* Name;
  FileCallKind Operation;
  const char* PathPart;
  int Errno;
  int ErrorNumber;
  uint32_t Site;
};

TEST(BulletinWriters, OldBulletinThatCannotBeReplacedKeepsItsContents) {
  const BulletinSites& s = kPlainBulletinSites;
  // The rows follow the order of the steps. The two Open rows fail while the old bulletin is
  // probed, before a new file exists. "<no name>" stands for the O_TMPFILE file, so those rows
  // need a file system that can make one. EMLINK is not EEXIST, so the link is not tried again
  // under another name.
  const KeptCase cases[] = {
      {"old bulletin read-only", FileCallKind::Open, "b.txt", EACCES, 5, s.Create},
      {"no free file handle", FileCallKind::Open, "b.txt", EMFILE, 4, s.Create},
      {"no room set aside", FileCallKind::Reserve, "<no name>", ENOSPC, 101, s.Create + 1},
      {"disk full", FileCallKind::Write, "<no name>", ENOSPC, 101, s.Create + 1},
      {"disk full at the sync", FileCallKind::Sync, "<no name>", ENOSPC, 101, s.Create + 3},
      {"write-protected at the close", FileCallKind::Close, "<no name>", EROFS, 150, s.Create + 2},
      {"permission bits refused", FileCallKind::SetMode, "<no name>", EPERM, 5, s.KeepMode},
      {"link refused", FileCallKind::Link, "<no name>", EMLINK, 162, s.Replace},
      {"rename refused", FileCallKind::Rename, "b.txt", EBUSY, 162, s.Replace},
  };
  for (const KeptCase& c : cases) {
    BoardDir dir;
    dir.Write("b.txt", "the old bulletin\r\n");
    FaultyFileSystem files;
    // Unlike FailCall, this refuses every matching call, so a second attempt at the same step
    // would not get through either.
    files.FailEvery(c.Operation, c.PathPart, c.Errno);
    BulletinConsole screen;
    const Status status = WritePlain(files, screen.console, dir.PathOf("b.txt"));
    EXPECT_EQ(status.ErrorNumber, c.ErrorNumber) << c.Name;
    EXPECT_EQ(status.Site, c.Site) << c.Name << "\n" << files.CallList();
    EXPECT_EQ(dir.Read("b.txt"), "the old bulletin\r\n") << c.Name;
    EXPECT_EQ(Entries(dir), std::set<std::string>{"b.txt"}) << c.Name;
  }
}

// The mode is unlike the 0644 that a umask of 022 leaves of kNewFileMode, so the bits must have
// come from the old file.
TEST(BulletinWriters, NewFileTakesThePermissionBitsOfTheOld) {
  BoardDir dir;
  dir.Write("b.ans", "old");
  ASSERT_EQ(chmod(dir.PathOf("b.ans").c_str(), 0604), 0);
  BulletinConsole screen;
  ASSERT_TRUE(WriteAnsi(RealFileSystem(), screen.console, dir.PathOf("b.ans")).Ok());
  EXPECT_EQ(ModeOf(dir.PathOf("b.ans")), 0604u);
  EXPECT_TRUE(MatchesBulletin(AnsiPattern(), dir.Read("b.ans")));
}

// A new file of ours is named only once it is complete, under a name that
// no one else holds: a name of this run's planted while the bulletin is
// written, as a second name of another file or as a link, is passed over
// and left as it is.
TEST(BulletinWriters, ANamePlantedForTheNewFileIsPassedOver) {
  // Must match TemporaryNameOf. The writer runs in this process, so getpid gives the same number:
  // process 4321 tries b.txt.callsums-new-4321 first, then the same name with "-1". With both
  // taken, the third try ends in "-2".
  const std::string first = "b.txt" + std::string(kTemporarySuffix) + "-" +
                            std::to_string(getpid());
  const std::string second = first + "-1";
  const struct {
    const char* Name;
    std::vector<std::string> HardLinks;  // to victim.txt
    std::vector<std::string> SymLinks;
  } cases[] = {
      {"a second name of the victim", {first}, {}},
      {"second names at the first two names", {first, second}, {}},
      {"a link to the victim", {}, {first}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    dir.Write("victim.txt", "someone else's file\r\n");
    dir.Write("b.txt", "the old bulletin\r\n");
    std::set<std::string> names{"b.txt", "victim.txt"};
    FaultyFileSystem files;
    bool planted = false;
    // Plants the names just before the first link, after CreateBulletinFile has cleared leftovers;
    // planted any earlier, they could be removed as such. The flag is needed because each name
    // passed over brings another Link call, and creating the same names twice would throw.
    files.BeforeEachCall = [&](const FileCall& call) {
      if (call.Kind != FileCallKind::Link || planted) return;
      planted = true;
      for (const std::string& name : c.HardLinks) {
        std::filesystem::create_hard_link(dir.PathOf("victim.txt"), dir.PathOf(name));
      }
      for (const std::string& name : c.SymLinks) {
        std::filesystem::create_symlink("victim.txt", dir.PathOf(name));
      }
    };
    // The planted names are expected to stay, while the writer's own temporary name must be gone
    // after its rename.
    names.insert(c.HardLinks.begin(), c.HardLinks.end());
    names.insert(c.SymLinks.begin(), c.SymLinks.end());
    BulletinConsole screen;
    const Status status = WritePlain(files, screen.console, dir.PathOf("b.txt"));
    EXPECT_TRUE(status.Ok()) << status.ErrorNumber << " at " << status.Site;
    EXPECT_EQ(dir.Read("victim.txt"), "someone else's file\r\n");
    EXPECT_TRUE(MatchesBulletin(PlainPattern(), dir.Read("b.txt")));
    EXPECT_EQ(screen.Row(3), "Writing Ascii Bulletin....DONE!");
    EXPECT_EQ(Entries(dir), names);
    struct stat st {};
    // lstat does not follow links, so a link renamed into place would be seen as one. The link
    // count of 1 rules out b.txt being a second name of the victim.
    ASSERT_EQ(lstat(dir.PathOf("b.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

// What an older run left beside a bulletin under a name of ours (killed
// between naming its new file and the rename) goes with the next run: the
// names only, whatever they are, never what they point to. A folder of such
// a name, and names of other bulletins, stay.
TEST(BulletinWriters, NewFilesLeftByOlderRunsAreRemoved) {
  BoardDir dir;
  dir.Write("victim.txt", "someone else's file\r\n");
  dir.Write("b.txt", "the old bulletin\r\n");
  dir.Write("b.txt.callsums-new-999999", "");
  // The shape of a later try: process 4, attempt 2.
  dir.Write("b.txt.callsums-new-4-2", "half a bulletin");
  // Removing this name only lowers the victim's link count; its contents must stay readable under
  // victim.txt.
  std::filesystem::create_hard_link(dir.PathOf("victim.txt"), dir.PathOf("b.txt.callsums-new-77"));
  std::filesystem::create_symlink("victim.txt", dir.PathOf("b.txt.callsums-new-78"));
  std::filesystem::create_directory(dir.PathOf("b.txt.callsums-new-79"));
  dir.Write("b.txt.callsums-new-x", "not a name of ours");
  dir.Write("c.txt.callsums-new-5", "another bulletin's");
  BulletinConsole screen;
  ASSERT_TRUE(WritePlain(RealFileSystem(), screen.console, dir.PathOf("b.txt")).Ok());
  EXPECT_EQ(dir.Read("victim.txt"), "someone else's file\r\n");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"b.txt", "b.txt.callsums-new-79",
                                                 "b.txt.callsums-new-x", "c.txt.callsums-new-5",
                                                 "victim.txt"}));
}

// A name passes only as the bulletin's name, the suffix, "-" and a process number, with at most
// one "-" and attempt number after it. The process number comes back through pid.
TEST(BulletinWriters, TemporaryNamesAreKnownByTheirShape) {
  long pid = 0;
  EXPECT_TRUE(IsTemporaryNameFor("s.txt.callsums-new-12", "s.txt", pid));
  EXPECT_EQ(pid, 12);
  EXPECT_TRUE(IsTemporaryNameFor("s.txt.callsums-new-12-3", "s.txt", pid));
  // In turn: no number, an attempt dash with nothing after it, a letter in the number, one number
  // too many, another bulletin's file, and the bulletin itself, which must not pass for a
  // leftover.
  for (const char* other :
       {"s.txt.callsums-new-", "s.txt.callsums-new-12-", "s.txt.callsums-new-1x",
        "s.txt.callsums-new-12-3-4", "t.txt.callsums-new-12", "s.txt"}) {
    EXPECT_FALSE(IsTemporaryNameFor(other, "s.txt", pid)) << other;
  }
}

}  // namespace
