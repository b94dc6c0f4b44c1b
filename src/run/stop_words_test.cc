// The words of a stop: the signal, the step and what each step leaves.
#include "run/stop_words.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/signals.h"
#include "run/run.h"
#include "support/board_dir.h"

namespace {

// Sets up a board directory holding callers.log and a RunState that names it, so that DescribeStop
// can be called without a run. The phase is left as RunState initialises it.
struct StopBoard {
  StopBoard() : Here(Dir.Path) {
    Dir.Write("callers.log", "log\r\n");
    State.Files = &RealFileSystem();
    State.Names.Config = "callsums.cfg";
    State.Names.Log = "callers.log";
    State.PlainBulletin.Path = "stats.txt";
    State.AnsiBulletin.Path = "stats.ans";
  }
  // Must stay above Here: members are initialised in the order of declaration, and Here is built
  // from Dir.Path. Destruction goes the other way, so Here ends before Dir.
  BoardDir Dir;
  InDirectory Here;
  RunState State;
};

// No run takes place: each row puts the state together by hand and compares the whole line. The
// two Stamping rows differ in StampInPlace and the backup, the two WritingJson rows in the web
// page alone, whose clause goes when no page was asked for.
TEST(StopWords, SayTheStepAndWhatItLeft) {
  const struct {
    RunPhase Phase;
    bool CopyBegun;
    bool StampInPlace;
    // Not a flag of the state: it becomes a callers.bak file in the board's directory.
    bool BackupKept;
    const char* WebPage;  // --html as given
    const char* Words;
  } cases[] = {
      {RunPhase::ReadingConfig, false, false, false, "",
       "while reading callsums.cfg; it left callers.log as it was, no bulletin written"},
      {RunPhase::WaitingForBoard, false, false, false, "",
       "while waiting for another run's lock on the board; it left callers.log as it was, no "
       "bulletin written"},
      {RunPhase::Stamping, true, false, false, "",
       "during the first run's copy of callers.log; it left callers.log as it was, no bulletin "
       "written"},
      {RunPhase::Stamping, true, true, true, "",
       "during the first run's copy of callers.log; it left callers.log stamped, callers.bak "
       "kept for the next run, no bulletin written"},
      {RunPhase::Counting, true, true, false, "",
       "while counting callers.log; it left callers.log stamped, no bulletin written"},
      {RunPhase::WritingPlain, false, false, false, "",
       "while writing the plain bulletin stats.txt; it left callers.log as it was, the plain "
       "bulletin stats.txt as it was"},
      {RunPhase::WritingJson, false, false, false, "page.html",
       "while writing the JSON figures stats.json; it left callers.log as it was, the plain "
       "bulletin written, the ANSI bulletin written, the web page written, the JSON figures "
       "stats.json as it was"},
      {RunPhase::WritingJson, false, false, false, "",
       "while writing the JSON figures stats.json; it left callers.log as it was, the plain "
       "bulletin written, the ANSI bulletin written, the JSON figures stats.json as it was"},
      {RunPhase::WritingWebPage, false, false, false, "-",
       "while writing the web page to standard output; it left callers.log as it was, the plain "
       "bulletin written, the ANSI bulletin written, the web page cut short on standard output"},
  };
  for (const auto& c : cases) {
    // A new board for each row, so that one row's callers.bak does not reach the next.
    StopBoard board;
    RunState& state = board.State;
    state.Phase = c.Phase;
    state.CopyBegun = c.CopyBegun;
    state.StampInPlace = c.StampInPlace;
    if (c.BackupKept) board.Dir.Write("callers.bak", "old log\r\n");
    state.WebPagePath = c.WebPage;
    // "-" stays in WebPagePath but leaves the name empty, as standard output has no file name.
    state.Names.WebPage = state.WebPagePath == "-" ? "" : state.WebPagePath;
    state.JsonPath = "stats.json";
    state.Names.Json = "stats.json";
    // This test raises no signal, hence the general words "a stop signal" in place of a name.
    EXPECT_EQ(DescribeStop(state), std::string("callsums: stopped by a stop signal ") + c.Words +
                                       "\n");
  }
}

TEST(StopWords, NameTheSignal) {
  // Must come before the first raise, as the default action of these signals would end the test
  // process.
  InstallBreakHandler();
  for (const auto& [signal_number, name] :
       {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    // Drops the signal of the round before, so that SIGINT is not reported as SIGTERM.
    ForgetStopRequest();
    // raise returns after the handler has run, so the signal is known when DescribeStop is called.
    raise(signal_number);
    StopBoard board;
    EXPECT_TRUE(DescribeStop(board.State).starts_with(std::string("callsums: stopped by ") +
                                                      name + " while reading callsums.cfg;"))
        << DescribeStop(board.State);
  }
  // Later tests in this process may expect that no signal has come, as the general words above do.
  ForgetStopRequest();
}

}  // namespace
