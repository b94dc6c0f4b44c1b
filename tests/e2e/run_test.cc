// The real program, run in a temporary board directory without a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/board_dir.h"

namespace {

// Lays a board directory with a configuration and, except in one test, a caller log, runs the
// program there and compares what it leaves: exit code, output streams and files. The screen
// arrives as run.Stderr, while run.Stdout is expected to be empty unless a runtime error is
// reported. A log that opens with this stamp is counted as it is; one without it can get a stamp
// from its first run, which changes both the file and the transcript.
const char kStampLine[] =
    ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 ";

// The closing blank line matters to the searches below: it supplies the newline before "Processing
// Line", which pins the match to the start of a line.
const std::string kBanner =
    "         ╓───────────────────────────────────────────────────────────╖\n"
    "         ║  CALLSUMS v2.6  Statistics Generator For the Spitfire BBS ║\n"
    "         ║   Counts the caller log and writes the board's bulletins  ║\n"
    "         ║     Plain and ANSI colour statistics for every caller     ║\n"
    "         ╙───────────────────────────────────────────────────────────╜\n"
    "\n";

void WriteBoard(const BoardDir& dir, const std::string& log) {
  // The third line names the plain bulletin, the fourth the ANSI one.
  dir.Write("callsums.cfg", "Test Board\r\n\r\nstats.txt\r\nstats.ans\r\n");
  dir.Write("callers.log", log);
}

TEST(ProgramRun, NormalRunLeavesTheFinalScreenAsItsTranscript) {
  BoardDir dir;
  // The stamp is a line of the log too: stamp, call and connection make the 3 on the final screen.
  WriteBoard(dir, std::string(kStampLine) + "\r\nBob called at 10:00:00 on 01-31-95\r\n"
                                            "Connected at 2400 baud\r\n");
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr, kBanner +
                            "Processing Line: 3\n"
                            "\n"
                            "Writing Ascii Bulletin....DONE!\n"
                            "Writing Ansi Bulletin.....DONE!\n"
                            "\n"
                            "CALLSUMS Finished, Have a Nice Day!!\n");
}

TEST(ProgramRun, ProgressCountsEveryLineOfALargeLog) {
  BoardDir dir;
  std::string log = std::string(kStampLine) + "\r\n";
  for (int i = 0; i < 40000; ++i) log += "Connected at 2400 baud\r\n";
  WriteBoard(dir, log);
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 0);
  // One stamp and 40000 connections give 40001. The newline after the number keeps a longer one
  // from matching.
  EXPECT_NE(run.Stderr.find("\nProcessing Line: 40001\n"), std::string::npos) << run.Stderr;
}

TEST(ProgramRun, MissingLogStopsWithItsMessage) {
  BoardDir dir;
  dir.Write("callsums.cfg", "Test Board\r\n\r\nstats.txt\r\nstats.ans\r\n");
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "");
  // The bell takes no cell, so the transcript shows the two lines alone.
  EXPECT_EQ(run.Stderr, kBanner + "CALLERS.LOG not Found!!\nCallsums Halting!!!,\n");
  EXPECT_FALSE(dir.Exists("stats.txt"));
  EXPECT_FALSE(dir.Exists("callers.log"));
}

TEST(ProgramRun, ABulletinThatCannotBeCreatedEndsWithTheFailureReport) {
  BoardDir dir;
  // The board has no folder named missing, so the plain bulletin cannot be created.
  dir.Write("callsums.cfg", "Test Board\r\n\r\nmissing/stats.txt\r\nstats.ans\r\n");
  dir.Write("callers.log", "a caller log\r\n");
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Stdout, "Runtime error 003 at 0004:0010.\r\n");
  // The plain bulletin comes first, so its failure ends the run before the ANSI one is begun.
  EXPECT_FALSE(dir.Exists("stats.ans"));
  EXPECT_EQ(run.Stderr.find("CALLSUMS Finished"), std::string::npos);
}

TEST(ProgramRun, FindsALogWrittenInUpperCase) {
  BoardDir dir;
  dir.Write("CALLSUMS.CFG", "Test Board\r\n\r\nstats.txt\r\nstats.ans\r\n");
  dir.Write("CALLERS.LOG", std::string(kStampLine) + "\r\nConnected at 2400 baud\r\n");
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Stderr.find("\nProcessing Line: 2\n"), std::string::npos) << run.Stderr;
  // Where file names differ by case, a lower-case log here would be a second file made by the run.
  EXPECT_FALSE(dir.Exists("callers.log"));
}

// The first run counts the new log while its swap goes on, the stamped
// runs count the log in place, in parts or on one thread: all give the
// same figures over the same lines.
TEST(ProgramRun, FirstRunCountsWhatStampedRunsCount) {
  std::string log;
  const char* const lines[] = {"Bob called at 10:00:00 on 01-31-95", "Connected at 2400 baud",
                               "Connected at 14400 bps, Error Correction", " Downloaded X.ZIP",
                               "Left a Public Message to ALL", "     no keyword here"};
  // 7 leaves 1 when divided by 6, so the index equals i % 6 and the six lines repeat in order, 173
  // bytes a round with their line ends: about 104000 lines in all.
  for (int i = 0; log.size() < 3000000; ++i) log += std::string(lines[i * 7 % 6]) + "\r\n";
  BoardDir dir;
  WriteBoard(dir, log);
  std::string screen;
  const auto bulletin_of_run = [&dir, &screen](const char* threads) {
    // The program inherits the variable from this process; unsetting it after the run keeps it
    // from later tests.
    setenv("CALLSUMS_THREADS", threads, 1);
    const ProgramRun run = RunProgram(dir);
    unsetenv("CALLSUMS_THREADS");
    EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
    screen = run.Stderr;
    return dir.Read("stats.txt");
  };
  const std::string first = bulletin_of_run("4");
  ASSERT_TRUE(dir.Read("callers.log").starts_with(">>> This"));
  EXPECT_EQ(bulletin_of_run("1"), first);
  // Each run overwrites screen, so the one-thread text is copied before the next. The first run's
  // screen is not compared, since it also tells of the stamp.
  const std::string one_thread_screen = screen;
  EXPECT_NE(one_thread_screen.find("Processing Line: "), std::string::npos);
  // The final screen too is the same, the progress number included.
  for (const char* threads : {"4", "16"}) {
    EXPECT_EQ(bulletin_of_run(threads), first) << threads << " threads";
    EXPECT_EQ(screen, one_thread_screen) << threads << " threads";
  }
}

// A first run's transcript says, below its heading, which stamp it put on
// the log; the next run, which finds the stamp, says nothing of it.
TEST(ProgramRun, AFirstRunSaysInItsTranscriptThatItStampedTheLog) {
  BoardDir dir;
  WriteBoard(dir, "Bob called at 18:02:45 on 03-14-96\r\nConnected at 2400 baud\r\n");
  const ProgramRun first = RunProgram(dir);
  EXPECT_EQ(first.ExitCode, 0) << first.Stdout << first.Words;
  EXPECT_TRUE(first.Heading.starts_with("callsums v2.6 in ")) << first.Heading;
  // The stamp takes its time from the log's first call, and the added stamp line turns two lines
  // into the 3 counted.
  EXPECT_EQ(first.Stderr,
            "callers.log stamped: started at 18:02:45 on 03-14-96\n" + kBanner +
                "Processing Line: 3\n"
                "\n"
                "Writing Ascii Bulletin....DONE!\n"
                "Writing Ansi Bulletin.....DONE!\n"
                "\n"
                "CALLSUMS Finished, Have a Nice Day!!\n");
  const ProgramRun next = RunProgram(dir);
  EXPECT_EQ(next.ExitCode, 0);
  EXPECT_TRUE(next.Stderr.starts_with(kBanner)) << next.Stderr;
}

}  // namespace
