// The real program on a pseudo-terminal: what reaches the terminal, what it
// is left with, and how the run ends when the terminal goes away or standard
// error is sent elsewhere. How a break ends the run is in
// terminal_break_test.cc.
#include "console/terminal.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_dir.h"
#include "support/fake_terminal.h"
#include "support/terminal_run.h"

namespace {

std::string Repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::vector<std::string> BannerRows() {
  const std::string margin(8, ' ');
  return {
      margin + " ╓" + Repeat("─", 59) + "╖",
      margin + " ║  CALLSUMS v2.6  Statistics Generator For the Spitfire BBS ║",
      margin + " ║   Counts the caller log and writes the board's bulletins  ║",
      margin + " ║     Plain and ANSI colour statistics for every caller     ║",
      margin + " ╙" + Repeat("─", 59) + "╜",
  };
}

TEST(TerminalRun, ANormalRunLeavesItsScreenAndTheSettingsAsTheyWere) {
  BoardDir dir;
  dir.Write("callsums.cfg", kTerminalConfig);
  dir.Write("callers.log", std::string(kTerminalStampLine) + "one\r\ntwo\r\n");
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, {}, run));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr, "");  // the screen is on the terminal, no transcript
  const FakeTerminal terminal = Shown(run.Output);
  EXPECT_EQ(terminal.Faults, std::vector<std::string>{});
  std::vector<std::string> expected = BannerRows();
  for (const char* row :
       {"", "Processing Line: 3", "", "Writing Ascii Bulletin....DONE!",
        "Writing Ansi Bulletin.....DONE!", "", "CALLSUMS Finished, Have a Nice Day!!"}) {
    expected.push_back(row);
  }
  expected.resize(25);
  EXPECT_EQ(FakeTerminalRows(terminal), expected);
  EXPECT_EQ(FakeTerminalCell(terminal, 9, 1).Text, 93);
  EXPECT_EQ(FakeTerminalCell(terminal, 9, 1).Background, 45);
  EXPECT_EQ(FakeTerminalCell(terminal, 8, 1).Background, 49);
  EXPECT_EQ(FakeTerminalCell(terminal, 1, 7).Text, 93);
  EXPECT_EQ(FakeTerminalCell(terminal, 1, 7).Background, 40);
  // The next prompt comes on the row below the farewell, in the terminal's colours.
  EXPECT_EQ(terminal.CursorColumn, 1);
  EXPECT_EQ(terminal.CursorRow, 13);
  EXPECT_TRUE(terminal.CursorVisible);
  EXPECT_EQ(terminal.Text, 39);
  EXPECT_EQ(terminal.Background, 49);
  ExpectSameSettings(run.Before, run.After);
}

TEST(TerminalRun, ATerminalThatGoesAwayDoesNotEndTheRun) {
  BoardDir dir;
  dir.Write("callsums.cfg", kTerminalConfig);
  dir.Write("callers.log", LongLog(10'000'000));  // drawing goes on after the hang-up
  const OneCountingThread one_thread;
  TerminalOptions options;
  options.IgnoreHangUp = true;  // as under nohup
  options.Action = [](const std::string& output, int) { return output.empty(); };
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, options, run));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_TRUE(dir.Exists("plain.bbs"));
  EXPECT_TRUE(dir.Exists("ansi.bbs"));
}

// A failure after the terminal went away, with standard error on it: the
// report still reaches standard output.
TEST(TerminalRun, AFailureAfterTheTerminalWentAwayIsStillReported) {
  BoardDir dir;
  dir.Write("callsums.cfg", "Test BBS\r\nskipped\r\nmissing/plain.bbs\r\nansi.bbs\r\n");
  dir.Write("callers.log", LongLog(10'000'000));
  const OneCountingThread one_thread;
  TerminalOptions options;
  options.IgnoreHangUp = true;
  options.Action = [](const std::string& output, int) { return output.empty(); };
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, options, run));
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Stdout, "Runtime error 003 at 0004:0010.\r\n");
}

// Standard error decides, not the controlling terminal: sent to a file, it
// gets the transcript, and nothing is drawn on the terminal.
TEST(TerminalRun, StandardErrorInAFileGetsTheTranscriptThoughATerminalIsThere) {
  BoardDir dir;
  dir.Write("callsums.cfg", kTerminalConfig);
  dir.Write("callers.log", std::string(kTerminalStampLine) + "one\r\ntwo\r\n");
  TerminalOptions options;
  options.StderrToFile = true;
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, options, run));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "");
  EXPECT_TRUE(run.Stderr.ends_with("\nProcessing Line: 3\n\nWriting Ascii Bulletin....DONE!\n"
                                   "Writing Ansi Bulletin.....DONE!\n\n"
                                   "CALLSUMS Finished, Have a Nice Day!!\n"))
      << run.Stderr;
  ExpectSameSettings(run.Before, run.After);
}

TEST(TerminalRun, TheFailureReportGoesToStandardOutputAlone) {
  BoardDir dir;
  // The plain bulletin's folder is missing, so creating it fails.
  dir.Write("callsums.cfg", "Test BBS\r\nskipped\r\nmissing/plain.bbs\r\nansi.bbs\r\n");
  dir.Write("callers.log", "a caller log\r\n");
  TerminalRun run;
  SKIP_WITHOUT_TERMINALS(RunOnTerminal(dir, {}, run));
  std::smatch report;
  ASSERT_TRUE(std::regex_match(
      run.Stdout, report, std::regex("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << run.Stdout;
  EXPECT_EQ(run.ExitCode, std::stoi(report[1]));
  EXPECT_EQ(run.Stderr, "");
  const FakeTerminal terminal = Shown(run.Output);
  EXPECT_EQ(terminal.Faults, std::vector<std::string>{});
  EXPECT_TRUE(terminal.CursorVisible);
  ExpectSameSettings(run.Before, run.After);
}

}  // namespace
