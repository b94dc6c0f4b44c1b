// A later run on a callers.bak that a cut carry-over kept.
#include "log/stamp/log_kept_backup.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log/stamp/log_lines_out.h"
#include "log/stamp/stamp_sites.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "support/stamp_board.h"

namespace {

const std::string kOld = "Ann called at 09:30:00 on 05-06-97\r\nConnected at 2400 baud\r\n";
const std::string kLate = "C: late for the swap\r\n";

std::string Stamped() { return StampLineOf("09:30:00", "05-06-97") + kOld; }

// No note (a run killed right after the swap), one still pending (killed
// during a write), or one that cannot be right: the log is left as it is,
// callers.bak kept, and the run says so.
TEST(KeptBackup, ACallersBakWithoutATrustedNoteIsKeptWithWords) {
  const std::string at_old_end = std::to_string(kOld.size());
  for (const std::string& note : {std::string(), at_old_end + "?", std::string("99999"),
                                  std::string("12x")}) {
    SCOPED_TRACE(note);
    BoardDir dir;
    dir.Write("callers.log", Stamped());
    dir.Write("callers.bak", kOld + kLate);
    if (!note.empty()) {
      ASSERT_EQ(setxattr(dir.PathOf("callers.bak").c_str(), kCarriedNote, note.data(), note.size(), 0),
                0);
    }
    StampRun run;
    RunStamp(RealFileSystem(), dir.PathOf("callers.log"), run);
    ASSERT_TRUE(run.Result.Ok());
    EXPECT_EQ(dir.Read("callers.log"), Stamped());
    EXPECT_EQ(dir.Read("callers.bak"), kOld + kLate);
    EXPECT_EQ(ScreenRowBytes(run.Display, 1).substr(0, 64),
              "callers.bak kept: it may hold lines that callers.log lacks, and ");
  }
}

// A note that says where the copy stopped: only the rest goes in, a CR LF
// split by the note included.
TEST(KeptBackup, ACallersBakWithItsNoteGivesOnlyWhatTheLogLacks) {
  const struct {
    const char* Name;
    std::string Bak;
    size_t Noted;
    std::string Added;
  } cases[] = {
      {"at a line start", kOld + kLate, kOld.size(), kLate},
      {"between a CR and its LF", kOld + "D\r\nE\n", kOld.size() + 2, "E\r\n"},
      {"the rest ended by CR and LF alone", kOld + "F\rG\nH", kOld.size(), "F\r\nG\r\nH\r\n"},
      {"nothing lacking", kOld, kOld.size(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    dir.Write("callers.log", Stamped());
    dir.Write("callers.bak", c.Bak);
    const std::string note = std::to_string(c.Noted);
    ASSERT_EQ(setxattr(dir.PathOf("callers.bak").c_str(), kCarriedNote, note.data(), note.size(), 0),
              0);
    StampRun run;
    RunStamp(RealFileSystem(), dir.PathOf("callers.log"), run);
    ASSERT_TRUE(run.Result.Ok());
    EXPECT_EQ(dir.Read("callers.log"), Stamped() + c.Added);
    EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
    // Said when lines went in; a backup that had nothing more goes quietly.
    EXPECT_EQ(ScreenRowBytes(run.Display, 1).starts_with("Carried over into callers.log"),
              !c.Added.empty());
  }
}

// A callers.bak swapped, after it was looked at, for a link to another file
// or for another file: neither its note nor its lines are taken from what
// is there now. The log stays as it was, and what is under the name too.
TEST(KeptBackup, ACallersBakSwappedAfterTheLookIsReadNoFurther) {
  const std::string secret = "Eve called at 09:32:00 on 05-06-97\r\n";
  for (const bool to_link : {true, false}) {
    SCOPED_TRACE(to_link ? "for a link" : "for another file");
    // Its note is read through the first open, its lines through the second.
    for (size_t nth = 1; nth <= 2; ++nth) {
      SCOPED_TRACE("at open " + std::to_string(nth) + " of it");
      BoardDir dir;
      dir.Write("callers.log", Stamped());
      dir.Write("callers.bak", kOld + kLate);
      dir.Write("other.txt", secret);
      ASSERT_EQ(setxattr(dir.PathOf("other.txt").c_str(), kCarriedNote, "0", 1, 0), 0);
      ASSERT_EQ(setxattr(dir.PathOf("callers.bak").c_str(), kCarriedNote, "0", 1, 0), 0);
      FaultyFileSystem files;
      size_t opens = 0;
      files.BeforeEachCall = [&](const FileCall& call) {
        if (call.Kind != FileCallKind::Open || !call.Path.ends_with("callers.bak")) return;
        if (++opens != nth) return;
        if (to_link) {
          std::filesystem::remove(dir.PathOf("callers.bak"));
          std::filesystem::create_symlink("other.txt", dir.PathOf("callers.bak"));
        } else {
          std::filesystem::rename(dir.PathOf("other.txt"), dir.PathOf("callers.bak"));
        }
      };
      StampRun run;
      RunStamp(files, dir.PathOf("callers.log"), run);
      ASSERT_GE(opens, nth);
      EXPECT_EQ(dir.Read("callers.log"), Stamped()) << files.CallList();
      EXPECT_TRUE(dir.Exists("callers.bak"));
      if (run.Result.Ok()) continue;
      EXPECT_EQ(run.Result.ErrorNumber, 5);
      EXPECT_EQ(run.Result.Site, kSiteStampFollowUp);
    }
  }
}

}  // namespace
