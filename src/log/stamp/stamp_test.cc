/*
 * Runs the stamp over logs laid in a BoardDir and compares the bytes, the modified time, the names
 * left in the folder and the screen with expected values. A test writes the old log, dates it
 * where the time matters, calls RunStamp with a StampRun that collects result and display, then
 * reads the folder back. Expected logs are a line from StampLineOf put in front of the kept lines,
 * so one test spells that line out as literal text. FaultyFileSystem has no fault set here: it
 * serves where the file calls themselves are checked.
 */
#include "log/stamp/stamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log/period.h"
#include "platform/text_reader.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "support/stamp_board.h"

namespace {

// Every rewritten log of these tests is dated 9:05:04 on 7 March 1995,
// with nanoseconds that a careless copy would lose.
const timespec kLogTime = LocalMoment(1995, 3, 7, 9, 5, 4, 123456789);
// The stamp of a log with no call line, CR LF included. Its texts are kLogTime written out by
// hand, so the two must change together.
const std::string kFallbackStamp = StampLineOf("09:05:04", "03-07-95");

// Both ends are included, and `from` above `to` gives an empty string, which the console test uses
// for its log of 0 lines. The text holds no "called at", so a log of these lines alone is stamped
// from its file time.
std::string NumberedLines(int from, int to) {
  std::string lines;
  for (int n = from; n <= to; ++n) lines += "Line " + std::to_string(n) + " logged off\r\n";
  return lines;
}

// Lays `bytes` as the board's callers.log, dated kLogTime; gives its path.
std::string LayLog(const BoardDir& dir, std::string_view bytes) {
  dir.Write("callers.log", bytes);
  // Comes after the write, which would itself set the modified time to now.
  SetFileTime(dir.PathOf("callers.log"), kLogTime);
  return dir.PathOf("callers.log");
}

std::string Blank(size_t columns) { return std::string(columns, ' '); }

// Pads to the 80 columns that ScreenRowBytes gives. `text` may be at most 80 bytes: the
// subtraction is unsigned, so a longer one would ask for an enormous number of blanks.
std::string Row(std::string_view text) { return std::string(text) + Blank(80 - text.size()); }

// The bytes are std::string because one case holds a NUL, where a plain C string would end.
struct RewriteCase {
  const char* Name;
  std::string Old;
  std::string New;
};

TEST(StampLog, RewritesTheLogWithTheStampFirstAndEveryLineWhole) {
  const std::string far_down = NumberedLines(1, 499) +
                               "Joe Bloggs called at 14:30:00 on 11-12-98 (2400)\r\n" +
                               "Ann Other called at 01:01:01 on 01-01-01 (9600)\r\n";
  const std::string long_line(1000, 'x');
  // Longer than the read and the write buffers, so that it crosses both.
  const std::string huge_line(300000, 'y');
  // Both calls share a line, so taking the last match in a line would give 20:21:22 instead of
  // 10:11:12.
  const std::string two_calls =
      "Sam called at 10:11:12 on 02-03-96, called at 20:21:22 on 04-05-97";
  // The time is the 8 bytes after "called at ", the date the 8 bytes after 4 more that are not
  // checked: " xx " does as well as " on ". In "called at 12:3" four bytes of time are there, so
  // four blanks fill it up and the date is eight blanks. The kReadBufferSize cases put a line end
  // on the edge of a full read: after size - 1 bytes of z the CR is the buffer's last byte and its
  // LF the next read's first, and the pair must still count as one line end.
  const RewriteCase cases[] = {
      {"call line far down the log", far_down, StampLineOf("14:30:00", "11-12-98") + far_down},
      {"two called at in one line: the first counts", two_calls + "\r\n",
       StampLineOf("10:11:12", "02-03-96") + two_calls + "\r\n"},
      {"call line first, at offset 0", "called at 01:02:03 xx 04-05-06\r\n",
       StampLineOf("01:02:03", "04-05-06") + "called at 01:02:03 xx 04-05-06\r\n"},
      {"call line ending early: blanks keep the date in place", "Joe called at 12:3",
       StampLineOf("12:3    ", "        ") + "Joe called at 12:3\r\n"},
      {"control bytes in the call's time and date become ?, the line stays whole",
       "Eve called at 18:02\a45 on \x1B]0;PWN\a\r\n",
       StampLineOf("18:02?45", "?]0;PWN?") + "Eve called at 18:02\a45 on \x1B]0;PWN\a\r\n"},
      {"no call line: the file time", "Upload: FOO.ZIP\r\nDownload: BAR.ZIP\r\n",
       kFallbackStamp + "Upload: FOO.ZIP\r\nDownload: BAR.ZIP\r\n"},
      {"Called At in other case is no call line", "Joe Called At 12:00:00 on 01-01-99\r\n",
       kFallbackStamp + "Joe Called At 12:00:00 on 01-01-99\r\n"},
      {"empty log", "", kFallbackStamp},
      {"marker in other letter case", ">>> this callers log\r\nx\r\n",
       kFallbackStamp + ">>> this callers log\r\nx\r\n"},
      {"marker on the second line only", "first\r\n>>> This\r\n",
       kFallbackStamp + "first\r\n>>> This\r\n"},
      {"CR-only line ends", "a\rb\rc\r", kFallbackStamp + "a\r\nb\r\nc\r\n"},
      {"LF-only line ends", "a\nb\nc\n", kFallbackStamp + "a\r\nb\r\nc\r\n"},
      {"a mix of CR LF, CR and LF ends", "a\r\nb\rc\n\nd",
       kFallbackStamp + "a\r\nb\r\nc\r\n\r\nd\r\n"},
      {"LF CR is two line ends", "a\n\rb", kFallbackStamp + "a\r\n\r\nb\r\n"},
      {"CR CR LF is an empty line", "a\r\r\nb\r\n", kFallbackStamp + "a\r\n\r\nb\r\n"},
      {"last line without CR LF", "a\r\nb", kFallbackStamp + "a\r\nb\r\n"},
      {"empty lines stay", "\r\n\r\nz\r\n", kFallbackStamp + "\r\n\r\nz\r\n"},
      {"long line copied whole", long_line + "\r\nnext\r\n",
       kFallbackStamp + long_line + "\r\nnext\r\n"},
      {"line longer than the buffers", "a\r\n" + huge_line + "\r\nb\r\n",
       kFallbackStamp + "a\r\n" + huge_line + "\r\nb\r\n"},
      {"CR LF split by the read buffer", std::string(kReadBufferSize - 1, 'z') + "\r\nnext\r\n",
       kFallbackStamp + std::string(kReadBufferSize - 1, 'z') + "\r\nnext\r\n"},
      {"CR alone last in the read buffer", std::string(kReadBufferSize - 1, 'z') + "\rnext\r",
       kFallbackStamp + std::string(kReadBufferSize - 1, 'z') + "\r\nnext\r\n"},
      {"LF alone last in the read buffer", std::string(kReadBufferSize - 1, 'z') + "\nnext\n",
       kFallbackStamp + std::string(kReadBufferSize - 1, 'z') + "\r\nnext\r\n"},
      {"LF alone first in the next read", std::string(kReadBufferSize, 'z') + "\nnext",
       kFallbackStamp + std::string(kReadBufferSize, 'z') + "\r\nnext\r\n"},
      {"byte 26 in the middle: the rest kept as it stands", "a\r\nb\x1Atail\r\n\x1A more\n",
       kFallbackStamp + "a\r\nb\r\n\x1Atail\r\n\x1A more\n"},
      {"byte 26 right after a line end", "a\r\n\x1Ajunk", kFallbackStamp + "a\r\n\x1Ajunk"},
      {"byte 26 first", "\x1A\r\nrest", kFallbackStamp + "\x1A\r\nrest"},
      {"NUL bytes are characters", std::string("a\0b\r\n", 5),
       kFallbackStamp + std::string("a\0b\r\n", 5)},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new folder for each case, so the check of the names below sees what this run alone left
    // behind.
    BoardDir dir;
    const std::string log = LayLog(dir, c.Old);
    StampRun run;
    RunStamp(RealFileSystem(), log, run);
    ASSERT_TRUE(run.Result.Ok());
    // An empty log is still a log that was found: it gets its stamp and is not reported as
    // missing.
    EXPECT_FALSE(run.Missing);
    EXPECT_EQ(dir.Read("callers.log"), c.New);
    EXPECT_TRUE(SameTime(FileFacts(log).st_mtim, kLogTime));
    // Neither the temporary file nor the second name of the old log may outlive a finished run.
    EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
  }
}

// Checks the literal text, where the other tests lean on StampLineOf and would follow a mistake
// made there.
TEST(StampLog, TheStampLineInFull) {
  BoardDir dir;
  dir.Write("callers.log", "Joe Bloggs called at 23:59:58 on 12-31-99 (14400)\r\n");
  StampRun run;
  RunStamp(RealFileSystem(), dir.PathOf("callers.log"), run);
  ASSERT_TRUE(run.Result.Ok());
  const std::string stamp =
      ">>> This callers log was started at 23:59:58 on 12-31-99. <<< *CALLSUMS* v2.6 ";
  // The length is 78 with the closing blank and without CR LF.
  ASSERT_EQ(stamp.size(), kStampLineLength);
  EXPECT_EQ(dir.Read("callers.log"),
            stamp + "\r\nJoe Bloggs called at 23:59:58 on 12-31-99 (14400)\r\n");
}

struct FileTimeCase {
  timespec Modified;
  const char* TimeText;
  const char* DateText;
};

// The year shows as its last two digits, so 2000 must give 00 and 2010 must give 10, not 100 or
// 110 as a count of years from 1900 would.
TEST(StampLog, AStampFromTheFileTimeInEveryYearForm) {
  const FileTimeCase cases[] = {
      {LocalMoment(1995, 3, 7, 9, 5, 4), "09:05:04", "03-07-95"},
      {LocalMoment(1998, 11, 12, 14, 30, 0), "14:30:00", "11-12-98"},
      {LocalMoment(2000, 1, 1, 0, 0, 0), "00:00:00", "01-01-00"},
      {LocalMoment(2003, 6, 9, 7, 8, 9), "07:08:09", "06-09-03"},
      {LocalMoment(2010, 10, 31, 23, 59, 59), "23:59:59", "10-31-10"},
      {LocalMoment(2024, 10, 15, 12, 0, 1), "12:00:01", "10-15-24"},
  };
  for (const FileTimeCase& c : cases) {
    SCOPED_TRACE(c.DateText);
    BoardDir dir;
    const std::string log = dir.PathOf("callers.log");
    dir.Write("callers.log", "no calls here\r\n");
    SetFileTime(log, c.Modified);
    StampRun run;
    RunStamp(RealFileSystem(), log, run);
    ASSERT_TRUE(run.Result.Ok());
    EXPECT_EQ(dir.Read("callers.log"), StampLineOf(c.TimeText, c.DateText) + "no calls here\r\n");
    EXPECT_TRUE(SameTime(FileFacts(log).st_mtim, c.Modified));
  }
}

TEST(StampLog, AStampedLogIsLeftAloneAndNothingShows) {
  // The marker is ">>> This" in exactly this letter case. The last entry is the marker alone with
  // no line end, so the first line must also be searched when the file ends inside it.
  const std::string stamped[] = {
      kFallbackStamp + "Joe called at 12:00:00 on 01-01-99\r\n",
      "Some header >>> This is old\r\nrest\r\n",  // the marker anywhere in the first line
      ">>> This",
  };
  for (const std::string& bytes : stamped) {
    SCOPED_TRACE(bytes);
    BoardDir dir;
    const std::string log = LayLog(dir, bytes);
    FaultyFileSystem files;
    StampRun run;
    RunStamp(files, log, run);
    ASSERT_TRUE(run.Result.Ok());
    EXPECT_EQ(dir.Read("callers.log"), bytes);
    EXPECT_TRUE(SameTime(FileFacts(log).st_mtim, kLogTime));
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRowBytes(run.Display, row), Blank(80));
    // The bytes and the time would look the same after a rewrite that put both back. The recorded
    // calls show that no write or rename was tried.
    EXPECT_TRUE(files.CallsOf(FileCallKind::Write).empty());
    EXPECT_TRUE(files.CallsOf(FileCallKind::Rename).empty());
  }
}

struct ConsoleCase {
  int Lines;
  const char* Dots;
};

TEST(StampLog, ShowsADotAfterEveryHundredthLine) {
  const ConsoleCase cases[] = {{0, ""}, {99, ""}, {100, ". "}, {250, ". . "}};
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.Lines);
    BoardDir dir;
    const std::string log = LayLog(dir, NumberedLines(1, c.Lines));
    StampRun run;
    RunStamp(RealFileSystem(), log, run);
    ASSERT_TRUE(run.Result.Ok());
    EXPECT_EQ(ScreenRowBytes(run.Display, 1),
              Row("Writing Date in Callers.log, One Moment......."));
    EXPECT_EQ(
        ScreenRowBytes(run.Display, 2),
        Row(">>> This callers log was started at 09:05:04 on 03-07-95. <<< *CALLSUMS* v2.6 "));
    EXPECT_EQ(ScreenRowBytes(run.Display, 3), Row(c.Dots));
    // "Done!" stays on row 4 when there are no dots: row 3 is then blank, not left out.
    EXPECT_EQ(ScreenRowBytes(run.Display, 4), Row("Done!"));
    EXPECT_EQ(ScreenRowBytes(run.Display, 5), Blank(80));
    EXPECT_EQ(CursorRowInWindow(run.Display), 5);
    EXPECT_EQ(CursorColumnInWindow(run.Display), 1);
    EXPECT_TRUE(SameTime(FileFacts(log).st_mtim, kLogTime));
  }
}

TEST(StampLog, TheCopyCountDoesNotWrap) {
  // A 16-bit count would wrap after line 32767 and show 328 dots for these
  // lines, the last after line 32836.
  BoardDir dir;
  std::string lines;
  // 32900 lines make 32900 / 100 = 329 dots, one more than the wrapped count would show.
  for (int n = 0; n < 32900; ++n) lines += "x\r\n";
  dir.Write("callers.log", lines);
  StampRun run;
  RunStamp(RealFileSystem(), dir.PathOf("callers.log"), run);
  ASSERT_TRUE(run.Result.Ok());
  std::string shown;
  // 329 dots of two columns each take 658 columns, eight full rows and 18 columns of a ninth, so
  // the rows are joined before the search. "Done!" holds no ". " and adds nothing to the count.
  for (int row = 3; row <= 25; ++row) shown += ScreenRowBytes(run.Display, row);
  size_t dots = 0;
  for (size_t at = shown.find(". "); at != std::string::npos; at = shown.find(". ", at + 2)) {
    ++dots;
  }
  EXPECT_EQ(dots, 329u);
  // Compares lengths alone: this log is not given kLogTime, so its stamp shows another moment, but
  // a stamp line has the same length for any time.
  EXPECT_EQ(dir.Read("callers.log").size(), kFallbackStamp.size() + lines.size());
}

TEST(StampLog, AMissingLogStopsWithTwoLinesAndTheBell) {
  BoardDir dir;
  symlink("nowhere.log", dir.PathOf("dangling.log").c_str());
  // A link that points to nothing must be treated just like a name that is not there.
  for (const char* name : {"callers.log", "dangling.log"}) {
    SCOPED_TRACE(name);
    StampRun run;
    RunStamp(RealFileSystem(), dir.PathOf(name), run);
    // A missing log is not a failure: the result stays Ok and `Missing` tells the caller to stop.
    ASSERT_TRUE(run.Result.Ok());
    EXPECT_TRUE(run.Missing);
    EXPECT_EQ(ScreenRowBytes(run.Display, 1), Row("CALLERS.LOG not Found!!"));
    EXPECT_EQ(ScreenRowBytes(run.Display, 2), Row("Callsums Halting!!!,"));
    EXPECT_EQ(ScreenRowBytes(run.Display, 3), Blank(80));
    EXPECT_EQ(run.Display.BellsRung, 1);
  }
  // Nothing was made on the way, neither the log, the link's target nor a temporary file.
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"dangling.log"});
}

TEST(StampLog, KeepsPermissionBitsOwnerAndNameCase) {
  BoardDir dir;
  const std::string log = dir.PathOf("CALLERS.LOG");
  dir.Write("CALLERS.LOG", "a\r\n");
  ASSERT_EQ(chmod(log.c_str(), 02640), 0);
  // Giving a file away needs privileges, so the owner is checked further down only where this
  // succeeded.
  const bool may_give_away = chown(log.c_str(), 1234, 5678) == 0;
  SetFileTime(log, kLogTime);
  FaultyFileSystem files;
  StampRun run;
  RunStamp(files, log, run);
  ASSERT_TRUE(run.Result.Ok());
  EXPECT_EQ(dir.Read("CALLERS.LOG"), kFallbackStamp + "a\r\n");
  const struct stat st = FileFacts(log);
  // The mask takes in the set-group-ID bit of 02640, which a comparison under 0777 would not miss
  // if it were lost.
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  if (may_give_away) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  EXPECT_TRUE(SameTime(st.st_mtim, kLogTime));
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"CALLERS.LOG"});
  // The helper files follow the log's letter case.
  const std::vector<FileCall> links = files.CallsOf(FileCallKind::Link);
  // Stops the test before `links[0]` is read from an empty list.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].Target, dir.PathOf("CALLERS.BAK"));
  const std::vector<FileCall> renames = files.CallsOf(FileCallKind::Rename);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].Path, dir.PathOf("CALLERS.TMP"));
  EXPECT_EQ(renames[0].Target, log);
}

TEST(StampLog, ALinkedLogStaysALinkAndItsTargetIsRewrittenInItsFolder) {
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute link" : "relative link");
    BoardDir dir;
    ASSERT_EQ(mkdir(dir.PathOf("logs").c_str(), 0755), 0);
    const std::string real = dir.PathOf("logs/Real.Log");
    WriteFileBytes(real, "a\r\nb\r\n");
    SetFileTime(real, kLogTime);
    // A relative link is resolved from the folder that holds it, an absolute one from the root.
    // Both must lead to the same file.
    const std::string text = absolute ? real : "logs/Real.Log";
    // Two hops: callers.log to hop.log to the file.
    ASSERT_EQ(symlink(text.c_str(), dir.PathOf("hop.log").c_str()), 0);
    ASSERT_EQ(symlink("hop.log", dir.PathOf("callers.log").c_str()), 0);
    FaultyFileSystem files;
    StampRun run;
    RunStamp(files, dir.PathOf("callers.log"), run);
    ASSERT_TRUE(run.Result.Ok());
    // A rename onto callers.log itself would replace the link with a plain file and leave the real
    // log unstamped.
    EXPECT_TRUE(S_ISLNK(FileFacts(dir.PathOf("callers.log")).st_mode));
    EXPECT_TRUE(S_ISLNK(FileFacts(dir.PathOf("hop.log")).st_mode));
    EXPECT_EQ(ReadFileBytes(real), kFallbackStamp + "a\r\nb\r\n");
    EXPECT_TRUE(SameTime(FileFacts(real).st_mtim, kLogTime));
    EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"callers.log", "hop.log", "logs"}));
    EXPECT_EQ(NamesIn(dir.PathOf("logs")), std::vector<std::string>{"Real.Log"});
    const std::vector<FileCall> links = files.CallsOf(FileCallKind::Link);
    ASSERT_EQ(links.size(), 1u);
    // The second name lies beside the real file, since a hard link cannot cross file systems.
    // Behind a link it is the whole file name with an ending added, not the .bak name that a log
    // in place gets.
    EXPECT_EQ(links[0].Target, dir.PathOf("logs/Real.Log.callsums-bak"));
  }
}

TEST(StampLog, ThePeriodStartsAtTheStampsDate) {
  struct PeriodCase {
    std::string Log;
    const char* StartDate;
  };
  // The third log's call line breaks off before its date. It still counts as the call line, so the
  // period starts at eight blanks and not at the file time.
  const PeriodCase cases[] = {
      {"Joe called at 12:00:00 on 01-31-95\r\n", "01-31-95"},
      {"no calls\r\n", "03-07-95"},  // the file time
      {"Joe called at 12:3", "        "},
  };
  for (const PeriodCase& c : cases) {
    SCOPED_TRACE(c.Log);
    BoardDir dir;
    const std::string log = LayLog(dir, c.Log);
    StampRun run;
    RunStamp(RealFileSystem(), log, run);
    ASSERT_TRUE(run.Result.Ok());
    TextReader caller_log;
    ReportPeriod period;
    // Reads the log back as the counting does, after the stamp is in place, so the writer and the
    // reader of the stamp line must agree on where the date stands.
    ASSERT_TRUE(
        OpenLogForCounting(RealFileSystem(), log.c_str(), run.Display, caller_log, period).Ok());
    EXPECT_EQ(period.StartDate, c.StartDate);
    EXPECT_TRUE(CloseTextReader(caller_log).Ok());
  }
}

}  // namespace
