#include "log/count/classifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/board_dir.h"
#include "support/tally_print.h"

namespace {

// Runs the counting loop over `bytes` as the run does, after "Processing Line: ".
Tally CountBytes(const std::string& bytes, Console& console) {
  BoardDir dir;
  dir.Write("callers.log", bytes);
  TextReader caller_log;
  EXPECT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("callers.log").c_str(), 0, caller_log).Ok());
  WriteText(console, "Processing Line: ");
  Tally tally;
  for (;;) {
    bool at_end = false;
    EXPECT_TRUE(AtLogEnd(caller_log, at_end).Ok());
    if (at_end) break;
    EXPECT_TRUE(ClassifyNextLine(caller_log, tally, console).Ok());
  }
  EXPECT_TRUE(CloseTextReader(caller_log).Ok());
  ApplyTotalCallsRule(tally);
  return tally;
}

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

TEST(Counting, CountsEachLineOnceByItsFirstKeyword) {
  const std::string log =
      ">>> This callers log was started at 18:02:45 on 03-14-96. <<< *CALLSUMS* v2.6 \r\n"
      "Jenny Lake called at 18:02:45 on 03-14-96\r\n"
      "Connected at 2400 bps Error Correction\r\n"   // a speed wins over the rest
      "Connected at 14400 bps\r\n"
      "Connected at 33600\r\n"                       // no space needed after 33600
      "Connected at 28800\r\n"                       // but one is needed after 28800
      "Connected at 57600 bps\r\n"                   // not a speed of the table
      "Jenny Lake Uploaded FOO.ZIP FOR SYSOP ONLY\r\n"
      "Jenny Lake left a Non-Public Message here\r\n"  // "Public Message " comes first
      "Jenny Lake wants to chat with the sysop\r\n"    // case counts
      "Error Correction on\r"                          // CR alone ends a line
      "No activity log\nBatch transfer of 3\r\n"        // an LF alone ends a line too
      "uploaded BAR.ZIP FOR SYSOP ONLY\r\n"
      "Jenny Lake logged off" ;                        // last line without CR
  Console console;
  const Tally tally = CountBytes(log, console);
  Tally expected;
  expected.LinesRead = 15;
  expected.Connects1200 = 1;
  expected.Connects14400 = 1;
  expected.Connects28800 = 1;
  expected.TotalCalls = 3;
  expected.FilesUploaded = 1;
  expected.PublicMessages = 1;
  expected.ArqConnections = 1;
  expected.BatchTransfers = 1;
  expected.InactivityLogoffs = 1;
  expected.SysopOnlyUploads = 1;
  EXPECT_EQ(tally, expected);
  EXPECT_EQ(ScreenRowBytes(console, 1), Padded("Processing Line: 15"));
}

TEST(Counting, StopsAtByte26AndCutsLinesAt80) {
  const std::string log = std::string(75, '.') + " Uploaded \r\n"  // keyword past column 80
                          + std::string(70, '.') + " Uploaded \r\n"  // ends at column 80
                          + "Connected at 9600 \x1A" "Connected at 9600 \r\n";
  Console console;
  const Tally tally = CountBytes(log, console);
  Tally expected;
  expected.LinesRead = 3;
  expected.FilesUploaded = 1;
  expected.Connects4800 = 1;
  expected.TotalCalls = 1;
  EXPECT_EQ(tally, expected);
}

TEST(Counting, LinesAroundTheReadBufferEndsCountAsAnyOther) {
  // Lines of 10 to 199 bytes over three buffer fills, so that line ends and
  // keywords fall at every place around each fill's end, where the line is
  // read through the reader instead of from the buffered text. The keyword
  // stands at the start, ends at column 80 (or at a shorter line's end), or
  // ends at column 81, where the line text has cut it.
  std::string log;
  Tally expected;
  for (size_t round = 0; log.size() < 3 * kReadBufferSize; ++round) {
    const size_t length = 10 + round % 190;
    std::string line(length, '.');
    const std::string keyword = " Uploaded ";
    if (round % 3 == 0) {
      line.replace(0, keyword.size(), keyword);
      ++expected.FilesUploaded;
    } else if (round % 3 == 1) {
      line.replace(std::min<size_t>(length, 80) - keyword.size(), keyword.size(), keyword);
      ++expected.FilesUploaded;
    } else if (length > 80) {
      line.replace(81 - keyword.size(), keyword.size(), keyword);
    }
    log += line + (round % 5 == 0 ? "\r" : "\r\n");
    ++expected.LinesRead;
  }
  Console console;
  EXPECT_EQ(CountBytes(log, console), expected);
  // A CR as the last byte of a fill, or just before it, and its LF as the
  // first of the next: were the LF left in the next line, that line's
  // keyword would end at column 81.
  for (size_t shift = 0; shift < 3; ++shift) {
    const std::string edge = std::string(kReadBufferSize - 1 - shift, '.') + "\r\n" +
                             std::string(70, '.') + " Uploaded \r\nx\r\n";
    Tally at_edge;
    at_edge.LinesRead = 3;
    at_edge.FilesUploaded = 1;
    EXPECT_EQ(CountBytes(edge, console), at_edge) << "CR " << shift << " bytes before the end";
  }
}

TEST(Counting, AnLfOnlyLogCountsEveryLine) {
  Console console;
  const Tally tally = CountBytes("Connected at 2400 baud\nConnected at 2400 baud\n", console);
  EXPECT_EQ(tally.LinesRead, 2);
  EXPECT_EQ(tally.Connects1200, 2);
}

TEST(Counting, CountersDoNotWrapOnLargeLogs) {
  std::string log;
  for (int i = 0; i < 40000; ++i) log += "Connected at 2400 baud\r\n";
  for (int i = 0; i < 30000; ++i) log += "Connected at 28800 bps\r\n";
  Console console;
  const Tally tally = CountBytes(log, console);
  EXPECT_EQ(tally.Connects1200, 40000);
  EXPECT_EQ(tally.Connects28800, 30000);
  EXPECT_EQ(tally.TotalCalls, 70000);
  EXPECT_EQ(tally.LinesRead, 70000);
  EXPECT_EQ(ScreenRowBytes(console, 1), Padded("Processing Line: 70000"));
}

}  // namespace

namespace {

TEST(Counting, ProgressShowsEveryCountAcrossDigitCarries) {
  Console console;
  Tally tally;
  const std::string line = "x\r\n";
  std::string log;
  for (int i = 0; i < 1001; ++i) log += line;
  BoardDir dir;
  dir.Write("callers.log", log);
  TextReader caller_log;
  ASSERT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("callers.log").c_str(), 0, caller_log).Ok());
  WriteText(console, "Processing Line: ");
  for (int64_t count = 1; count <= 1001; ++count) {
    ASSERT_TRUE(ClassifyNextLine(caller_log, tally, console).Ok());
    const std::string row = ScreenRowBytes(console, 1);
    const std::string shown = row.substr(17, row.find(' ', 17) - 17);
    ASSERT_EQ(shown, std::to_string(count));
  }
  EXPECT_TRUE(CloseTextReader(caller_log).Ok());
  // A count that does not follow the last one shown is written afresh.
  tally.LinesRead = -41;
  Tally other;
  other.LinesRead = 99999;
  dir.Write("two.log", "a\r\nb\r\n");
  ASSERT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("two.log").c_str(), 0, caller_log).Ok());
  ASSERT_TRUE(ClassifyNextLine(caller_log, tally, console).Ok());
  EXPECT_EQ(ScreenRowBytes(console, 1).substr(17, 4), "-401") << "a shorter number leaves the old last digit";
  ASSERT_TRUE(ClassifyNextLine(caller_log, other, console).Ok());
  EXPECT_EQ(ScreenRowBytes(console, 1).substr(17, 6), "100000");
  EXPECT_TRUE(CloseTextReader(caller_log).Ok());
}

}  // namespace

namespace {

TEST(Counting, ProgressIsWrittenWholeAfterOtherOutput) {
  Console console;
  Tally tally;
  BoardDir dir;
  std::string log;
  for (int i = 0; i < 12; ++i) log += "x\r\n";
  dir.Write("callers.log", log);
  TextReader caller_log;
  ASSERT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("callers.log").c_str(), 0, caller_log).Ok());
  WriteText(console, "Processing Line: ");
  for (int line = 1; line <= 9; ++line) ASSERT_TRUE(ClassifyNextLine(caller_log, tally, console).Ok());
  MoveCursor(console, 18, 1);
  WriteText(console, "#####");
  ASSERT_TRUE(ClassifyNextLine(caller_log, tally, console).Ok());
  EXPECT_EQ(ScreenRowBytes(console, 1), Padded("Processing Line: 10###"));
  ASSERT_TRUE(ClassifyNextLine(caller_log, tally, console).Ok());
  EXPECT_EQ(ScreenRowBytes(console, 1), Padded("Processing Line: 11###"));
  SetTextColour(console, 4);
  ASSERT_TRUE(ClassifyNextLine(caller_log, tally, console).Ok());
  EXPECT_EQ(ScreenRowBytes(console, 1), Padded("Processing Line: 12###"));
  EXPECT_EQ(console.Buffer.Cells[0][17].TextColour, 4) << "both digits in the new colour";
  EXPECT_EQ(console.Buffer.Cells[0][18].TextColour, 4);
  EXPECT_EQ(CursorColumnInWindow(console), 20);
  EXPECT_TRUE(CloseTextReader(caller_log).Ok());
}

}  // namespace
