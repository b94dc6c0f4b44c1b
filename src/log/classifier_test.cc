/*
 * Runs the reading loop over small logs written to disk, then checks the tally and the progress
 * number left on the console. CountLog does the whole round, from opening the reader to closing
 * it, so each test only supplies bytes and looks at the result.
 */
#include "log/classifier.h"

#include <gtest/gtest.h>

#include <string>

#include "support/board_dir.h"

namespace {

struct CountedLog {
  Tally Counts;
  std::string ProgressRow;  // the first row of the screen after the last line
};

// Counts every line of `bytes` as the run does: while not AtLogEnd, ClassifyNextLine.
CountedLog CountLog(const std::string& bytes) {
  BoardDir dir;
  dir.Write("callers.log", bytes);
  // Shared by all calls, so it is closed before each return.
  static TextReader reader;
  CountedLog result;
  Console console;
  EXPECT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("callers.log").c_str(), 0, reader).Ok());
  for (;;) {
    bool at_end = false;
    EXPECT_TRUE(AtLogEnd(reader, at_end).Ok());
    if (at_end) break;
    EXPECT_TRUE(ClassifyNextLine(reader, result.Counts, console).Ok());
  }
  EXPECT_TRUE(CloseTextReader(reader).Ok());
  result.ProgressRow = ScreenRowBytes(console, 1);
  return result;
}

TEST(Classifier, KeepsTheFirstEightyCharacters) {
  // The keyword text is 8 characters with its closing blank: after 72 dots it ends at 80 and
  // counts, after 73 it loses that blank and does not.
  const std::string ends_at_80 = std::string(72, '.') + "at 2400 ";
  const std::string ends_at_81 = std::string(73, '.') + "at 2400 ";
  const std::string starts_at_81 = std::string(80, '.') + "at 2400 ";
  const CountedLog counted =
      CountLog(ends_at_80 + "\r\n" + ends_at_81 + "\r\n" + starts_at_81 + "\r\n");
  EXPECT_EQ(counted.Counts.Connects1200, 1);
  EXPECT_EQ(counted.Counts.LinesRead, 3);
}

TEST(Classifier, StampLineCountsOnlyAsALine) {
  const CountedLog counted = CountLog(
      ">>> This callers log was started at 06:30:21 on 01-01-95. <<< *CALLSUMS* v2.6 \r\n"
      "     Connected at 14400 bps\r\n"
      "     Read Bulletin 3 of 12");  // a last line without CR
  Tally expected;
  expected.LinesRead = 3;
  expected.Connects14400 = 1;
  expected.BulletinsRead = 1;
  // The last two fields are expected to stay 0.
  for (TallyField field : {&Tally::LinesRead, &Tally::Connects14400, &Tally::BulletinsRead,
                           &Tally::Connects1200, &Tally::AnsiGraphics}) {
    EXPECT_EQ(counted.Counts.*field, expected.*field);
  }
}

TEST(Classifier, ShowsTheLineNumberAtColumnEighteen) {
  std::string log;
  for (int line = 0; line < 12; ++line) log += "line\r\n";
  // 17 blanks, two digits and 61 blanks make up the 80 columns.
  EXPECT_EQ(CountLog(log).ProgressRow, std::string(17, ' ') + "12" + std::string(61, ' '));
}

}  // namespace
