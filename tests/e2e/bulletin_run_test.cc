// The real program on a temporary board: configuration, both bulletins and
// the ways their files fail.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/board_dir.h"
#include "support/bulletin_data.h"

namespace {

constexpr char kBoardName[] = "The Dusty Modem";
// A log that holds nothing but its stamp line, so the tests here compare against the
// `plain_zeros.txt` and `ansi_zeros.txt` patterns.
constexpr char kStampedLog[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 \r\n";
// One digit for each of the 28 label colours, in order: '1' for bright, '0' for normal. Every
// third label is normal, so labels 3, 6 and so on up to 27 have '0'.
constexpr char kIntensities[] = "1101101101101101101101101101";

// The paths go on the third and fourth lines of the configuration, after the board name and a line
// of filler. An empty path still gets its line end, so the ANSI path stays on line four when the
// plain one is blank.
void MakeBoard(const BoardDir& dir, const std::string& plain_path, const std::string& ansi_path) {
  dir.Write("callsums.cfg", std::string(kBoardName) + "\r\nthis line is skipped\r\n" + plain_path +
                                "\r\n" + ansi_path + "\r\n");
  dir.Write("callers.log", kStampedLog);
}

// Local date as MM-DD-YY, such as 01-31-95: eight characters and the terminating null, well within
// the buffer.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%y", std::localtime(&now));
  return text;
}

// The run's end date is the clock's: runs the program and gives the dates
// before and after, which differ only across midnight.
struct DatedRun {
  ProgramRun Run;
  std::string DayBefore;
  std::string DayAfter;
};

// The two dates must be taken on either side of the run. Whatever moment the program reads the
// clock, its date is then one of them.
DatedRun RunOnBoard(const BoardDir& dir) {
  DatedRun dated;
  dated.DayBefore = Today();
  dated.Run = RunProgram(dir);
  dated.DayAfter = Today();
  return dated;
}

::testing::AssertionResult IsBulletin(const DatedRun& dated, const char* data,
                                      const std::string& actual) {
  std::vector<std::string> colours;
  ::testing::AssertionResult result =
      MatchesBulletin(LoadBulletinPattern(data, dated.DayBefore), actual, &colours);
  // A mismatch is tried again only if midnight passed during the run; otherwise the second pattern
  // would be the same as the first.
  if (!result && dated.DayAfter != dated.DayBefore) {
    result = MatchesBulletin(LoadBulletinPattern(data, dated.DayAfter), actual, &colours);
  }
  if (!result) return result;
  // A pattern that collects no colours has nothing more to check.
  if (!colours.empty()) {
    // The count must equal the length of `kIntensities`, since the loop below uses one index for
    // both.
    if (colours.size() != 28) return ::testing::AssertionFailure() << colours.size() << " colours";
    for (size_t index = 0; index < colours.size(); ++index) {
      // In a sequence such as ESC[1;36m, position 2 is the intensity '1' and position 5 the colour
      // digit '6'. The intensity is fixed for each label, while the colour may be anything from 1
      // to 7 but not 0, black.
      if (colours[index][2] != kIntensities[index] || colours[index][5] < '1' ||
          colours[index][5] > '7') {
        return ::testing::AssertionFailure()
               << "label " << index + 1 << " has colour " << Printable(colours[index]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Splits at each line feed and drops it. Empty rows are kept, but a final line feed adds none:
// "a\n\nb\n" gives "a", "" and "b". Text after the last line feed becomes a row of its own.
std::vector<std::string> TranscriptRows(const std::string& transcript) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < transcript.size()) {
    const size_t end = transcript.find('\n', start);
    rows.push_back(transcript.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

// Names directly in the board folder, not those inside its subfolders. A set makes the comparison
// independent of the order in which the directory is listed.
std::set<std::string> Entries(const BoardDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(BulletinRun, WritesBothBulletinsAndShowsTheirStatus) {
  BoardDir dir;
  MakeBoard(dir, "bull.txt", "bull.ans");
  const DatedRun dated = RunOnBoard(dir);
  EXPECT_EQ(dated.Run.ExitCode, 0);
  EXPECT_EQ(dated.Run.Stdout, "");
  EXPECT_TRUE(IsBulletin(dated, "plain_zeros.txt", dir.Read("bull.txt")));
  EXPECT_TRUE(IsBulletin(dated, "ansi_zeros.txt", dir.Read("bull.ans")));
  const std::vector<std::string> rows = TranscriptRows(dated.Run.Stderr);
  // Must stop the test on a wrong count, because the rows below are read by index.
  ASSERT_EQ(rows.size(), 12u) << dated.Run.Stderr;
  EXPECT_EQ(rows[6], "Processing Line: 1");
  EXPECT_EQ(rows[7], "");
  EXPECT_EQ(rows[8], "Writing Ascii Bulletin....DONE!");
  EXPECT_EQ(rows[9], "Writing Ansi Bulletin.....DONE!");
  EXPECT_EQ(rows[10], "");
  EXPECT_EQ(rows[11], "CALLSUMS Finished, Have a Nice Day!!");
  EXPECT_EQ(Entries(dir),
            (std::set<std::string>{"bull.ans", "bull.txt", "callers.log", "callsums.cfg"}));
}

TEST(BulletinRun, MissingConfigurationHaltsAndTouchesNothing) {
  BoardDir dir;
  dir.Write("callers.log", "a log without its stamp\r\n");
  dir.Write("bull.txt", "an old bulletin\r\n");
  struct stat before {};
  ASSERT_EQ(stat(dir.PathOf("callers.log").c_str(), &before), 0);
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "");
  const std::vector<std::string> rows = TranscriptRows(run.Stderr);
  ASSERT_EQ(rows.size(), 8u) << run.Stderr;
  EXPECT_EQ(rows[5], "");
  EXPECT_EQ(rows[6], "CALLSUMS.CFG not Found!!");
  EXPECT_EQ(rows[7], "Callsums Halting!!!");
  EXPECT_EQ(dir.Read("callers.log"), "a log without its stamp\r\n");
  EXPECT_EQ(dir.Read("bull.txt"), "an old bulletin\r\n");
  struct stat after {};
  ASSERT_EQ(stat(dir.PathOf("callers.log").c_str(), &after), 0);
  // The modification time, down to the nanosecond, also catches a rewrite that puts the same bytes
  // back.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"bull.txt", "callers.log"}));
}

struct FailingRun {
  const char* Name;
  std::string PlainPath;
  std::string AnsiPath;
  int ExitCode;
  // All that the run may print on standard output.
  std::string Report;
  std::string PlainStatus;  // window row 3 as the run leaves it
  std::string AnsiStatus;   // window row 4
  // True for the ANSI failures: by then the plain bulletin is already complete.
  bool PlainWritten;
};

TEST(BulletinRun, FailuresEndTheRunWithTheReport) {
  // A missing folder or a directory fails before the status row is shown, so that row stays empty.
  // `/dev/full` can be opened but refuses the data, so the row is there without its DONE!. The
  // reports differ in the same way, ending in 0010 or 0011, with 0004 for the plain bulletin and
  // 0005 for the ANSI one.
  const FailingRun cases[] = {
      {"plain path in a missing folder", "gone/bull.txt", "bull.ans", 3,
       "Runtime error 003 at 0004:0010.\r\n", "", "", false},
      {"plain path is a directory", "folder", "bull.ans", 5,
       "Runtime error 005 at 0004:0010.\r\n", "", "", false},
      {"plain path on a full disk", "/dev/full", "bull.ans", 101,
       "Runtime error 101 at 0004:0011.\r\n", "Writing Ascii Bulletin.....", "", false},
      {"ANSI path in a missing folder", "bull.txt", "gone/bull.ans", 3,
       "Runtime error 003 at 0005:0010.\r\n", "Writing Ascii Bulletin....DONE!", "", true},
      {"ANSI path is a directory", "bull.txt", "folder", 5,
       "Runtime error 005 at 0005:0010.\r\n", "Writing Ascii Bulletin....DONE!", "", true},
      {"ANSI path on a full disk", "bull.txt", "/dev/full", 101,
       "Runtime error 101 at 0005:0011.\r\n", "Writing Ascii Bulletin....DONE!",
       "Writing Ansi Bulletin......", true},
  };
  for (const FailingRun& c : cases) {
    BoardDir dir;
    MakeBoard(dir, c.PlainPath, c.AnsiPath);
    // Made in every case, not just where a path names it, so the expected entries below always
    // include it.
    std::filesystem::create_directory(dir.PathOf("folder"));
    const DatedRun dated = RunOnBoard(dir);
    EXPECT_EQ(dated.Run.ExitCode, c.ExitCode) << c.Name;
    EXPECT_EQ(dated.Run.Stdout, c.Report) << c.Name;
    std::vector<std::string> rows = TranscriptRows(dated.Run.Stderr);
    // A failed run may end with fewer rows; padding with empty ones keeps the indexes below in
    // range.
    rows.resize(12);
    EXPECT_EQ(rows[8], c.PlainStatus) << c.Name;
    EXPECT_EQ(rows[9], c.AnsiStatus) << c.Name;
    EXPECT_EQ(rows[11], "") << c.Name << ": no farewell";
    // Holds in every case: either the plain bulletin fails first, or the ANSI path points
    // elsewhere.
    EXPECT_FALSE(dir.Exists("bull.ans")) << c.Name;
    EXPECT_EQ(dir.Exists("bull.txt"), c.PlainWritten) << c.Name;
    if (c.PlainWritten) {
      EXPECT_TRUE(IsBulletin(dated, "plain_zeros.txt", dir.Read("bull.txt"))) << c.Name;
    }
    std::set<std::string> expected_entries = {"callers.log", "callsums.cfg", "folder"};
    if (c.PlainWritten) expected_entries.insert("bull.txt");
    EXPECT_EQ(Entries(dir), expected_entries) << c.Name << ": nothing left half-written";
  }
}

TEST(BulletinRun, EmptyPathsWriteToStandardOutput) {
  BoardDir dir;
  MakeBoard(dir, "", "");
  const DatedRun dated = RunOnBoard(dir);
  EXPECT_EQ(dated.Run.ExitCode, 0);
  const std::string& out = dated.Run.Stdout;
  // The plain bulletin ends with an empty line; the ANSI one follows it.
  const size_t split = out.find("\r\n\r\n\f");
  ASSERT_NE(split, std::string::npos) << Printable(out);
  EXPECT_TRUE(IsBulletin(dated, "plain_zeros.txt", out.substr(0, split + 4)));
  EXPECT_TRUE(IsBulletin(dated, "ansi_zeros.txt", out.substr(split + 4)));
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"callers.log", "callsums.cfg"}));
  const std::vector<std::string> rows = TranscriptRows(dated.Run.Stderr);
  ASSERT_EQ(rows.size(), 12u) << dated.Run.Stderr;
  EXPECT_EQ(rows[8], "Writing Ascii Bulletin....DONE!");
  EXPECT_EQ(rows[9], "Writing Ansi Bulletin.....DONE!");
}

TEST(BulletinRun, EmptyPlainPathStillWritesTheAnsiFile) {
  BoardDir dir;
  MakeBoard(dir, "", "bull.ans");
  const DatedRun dated = RunOnBoard(dir);
  EXPECT_EQ(dated.Run.ExitCode, 0);
  // Standard output must match the plain pattern alone, so ANSI text that strayed there would
  // fail.
  EXPECT_TRUE(IsBulletin(dated, "plain_zeros.txt", dated.Run.Stdout));
  EXPECT_TRUE(IsBulletin(dated, "ansi_zeros.txt", dir.Read("bull.ans")));
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"bull.ans", "callers.log", "callsums.cfg"}));
}

// The ANSI bulletin is written second, so it replaces the plain one at the shared path, and the
// whole file must match the ANSI pattern.
TEST(BulletinRun, EqualPathsLeaveTheAnsiBulletin) {
  BoardDir dir;
  MakeBoard(dir, "bulletin", "bulletin");
  const DatedRun dated = RunOnBoard(dir);
  EXPECT_EQ(dated.Run.ExitCode, 0);
  EXPECT_TRUE(IsBulletin(dated, "ansi_zeros.txt", dir.Read("bulletin")));
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"bulletin", "callers.log", "callsums.cfg"}));
}

}  // namespace
