/*
 * Tests the board lock by running the whole program on a board whose folder something else has
 * locked. The holder is either a second open of the folder in this process or, where its name and
 * process number matter, a forked child. Short waits let the refusals come quickly, while the test
 * that expects success frees the lock from a second thread.
 */
#include "run/board_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "console/transcript.h"
#include "platform/error_numbers.h"
#include "run/run.h"
#include "run/run_sites.h"
#include "support/board_dir.h"
#include "support/stamp_board.h"

namespace {

const std::string kStampedLog =
    StampLineOf("10:00:00", "01-31-95") + "Bob called at 10:00:00 on 01-31-95\r\n";

// Another run's hold on the board, as a second open of its folder.
struct OtherRun {
  // A flock lock belongs to the open file, not to the process, so this one shuts out a run in the
  // same process.
  explicit OtherRun(const BoardDir& dir) : Fd(open(dir.Path.c_str(), O_RDONLY | O_DIRECTORY)) {
    EXPECT_EQ(flock(Fd, LOCK_EX), 0);
  }
  ~OtherRun() { Leave(); }
  // Closing the only descriptor drops the lock. Setting Fd to -1 lets the destructor call this
  // again without closing a number that may by then belong to another file.
  void Leave() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
  int Fd;
};

struct LockedBoard {
  LockedBoard() {
    Dir.Write("callsums.cfg", "Board\r\n\r\nb.txt\r\nb.ans\r\n");
    Dir.Write("callers.log", kStampedLog);
  }
  RunOutcome Run(int wait_ms) {
    // The run locks ".", so the board has to be the current folder for as long as it goes on.
    InDirectory in_board(Dir.Path);
    RunState state;
    state.Files = &RealFileSystem();
    state.Display = &Display;
    state.BoardWaitMilliseconds = wait_ms;
    const RunOutcome outcome = RunCallsums(state);
    WaitedMilliseconds = state.BoardWaitedMilliseconds;
    return outcome;
  }
  BoardDir Dir;
  long WaitedMilliseconds = -1;
  Console Display;
};

const char kWaitLine[] = "Another CALLSUMS run is busy on this board, waiting.......\n";

TEST(BoardWait, ARunThatOutlastsTheWaitStopsTheSecondBeforeItTouchesAFile) {
  LockedBoard board;
  OtherRun other(board.Dir);
  const RunOutcome outcome = board.Run(100);
  EXPECT_EQ(outcome.ExitCode, kErrorAccessDenied);
  EXPECT_EQ(outcome.Failure.Site, kSiteBoardLock);
  EXPECT_TRUE(RenderTranscript(board.Display.Buffer).ends_with(kWaitLine));
  EXPECT_EQ(board.Dir.Read("callers.log"), kStampedLog);
  // Neither b.txt nor b.ans is there, nor a temporary or backup log: the run stopped before it
  // wrote.
  EXPECT_EQ(NamesIn(board.Dir.Path), (std::vector<std::string>{"callers.log", "callsums.cfg"}));
}

// A process of another name that holds the board, until it is let go.
struct ForeignHolder {
  // Two pipes keep parent and child in step. The child sends a byte through `ready` once it holds
  // the lock; nothing is ever sent through Release, whose closing is the signal to leave.
  explicit ForeignHolder(const BoardDir& dir) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(Release), 0);
    Pid = fork();
    if (Pid == 0) {
      close(ready[0]);
      close(Release[1]);  // so that the test's close of its end is seen
      prctl(PR_SET_NAME, "nodeholder");
      const int fd = open(dir.Path.c_str(), O_RDONLY | O_DIRECTORY);
      if (flock(fd, LOCK_EX) == 0) (void)!write(ready[1], "x", 1);
      char byte;
      (void)!read(Release[0], &byte, 1);
      // Ends the child without the exit handlers and buffered output it copied from the test
      // process; its lock goes with its descriptor.
      _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early gives the read below
    // an end of file instead of a hang.
    close(ready[1]);
    close(Release[0]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
  }
  ~ForeignHolder() {
    // The close has to come before waitpid: the child exits only on this end of file, so the other
    // order would wait forever.
    close(Release[1]);
    waitpid(Pid, nullptr, 0);
  }
  pid_t Pid = -1;
  int Release[2] = {-1, -1};
};

// The words name the holder as /proc shows it, whatever program it is.
TEST(BoardWait, TheWordsNameTheProcessThatHoldsTheBoard) {
  LockedBoard board;
  ForeignHolder holder(board.Dir);
  RunState state;
  state.Files = &RealFileSystem();
  state.Display = &board.Display;
  state.BoardWaitMilliseconds = 50;
  InDirectory in_board(board.Dir.Path);
  const RunOutcome outcome = RunCallsums(state);
  EXPECT_EQ(outcome.ExitCode, kErrorAccessDenied);
  EXPECT_EQ(DescribeFailure(outcome.Failure, state.Names, RealFileSystem()),
            "callsums: cannot lock the board folder: the board is locked by another process, "
            "nodeholder (process " + std::to_string(holder.Pid) +
                "), and it kept the lock for the whole wait\n");
  // With no holder's name to give, the message falls back to its general words.
  state.Names.LockHolder.clear();
  EXPECT_EQ(DescribeFailure(outcome.Failure, state.Names, RealFileSystem()),
            "callsums: cannot lock the board folder: another process kept the board locked for "
            "the whole wait\n");
}

TEST(BoardWait, ARunWaitsForTheOtherAndThenRunsAsUsual) {
  LockedBoard board;
  OtherRun other(board.Dir);
  std::thread leave([&] {
    // Once the second run has said that it waits.
    while (ScreenRowBytes(board.Display, 7).find("waiting") == std::string::npos) {
      std::this_thread::yield();
    }
    other.Leave();
  });
  // The 60 s are only a ceiling; the run goes on at its first try after the other one leaves.
  const RunOutcome outcome = board.Run(60 * 1000);
  leave.join();
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(NamesIn(board.Dir.Path),
            (std::vector<std::string>{"b.ans", "b.txt", "callers.log", "callsums.cfg"}));
  // The count clears the window's wait line; the transcript still says it.
  EXPECT_GE(board.WaitedMilliseconds, 0);
}

// 0 is a wait of less than a millisecond and still gets its line; only the negative value gives
// none.
TEST(BoardWait, TheTranscriptSaysHowLongARunWaited) {
  EXPECT_EQ(DescribeBoardWait(-1), "");
  EXPECT_EQ(DescribeBoardWait(0),
            "callsums: another run was busy on this board; this one waited 0.0 s for it\n");
  EXPECT_EQ(DescribeBoardWait(12'345),
            "callsums: another run was busy on this board; this one waited 12.3 s for it\n");
}

TEST(BoardWait, TheLockIsFreeAgainOnceTheRunIsOver) {
  LockedBoard board;
  // With a wait of 0 there is no second try, so a lock left over from the first run would make the
  // next one fail.
  EXPECT_EQ(board.Run(0).ExitCode, 0);
  EXPECT_EQ(board.Run(0).ExitCode, 0);
  EXPECT_EQ(board.WaitedMilliseconds, -1);
  // This flock has no time limit: were the lock still held, the test would hang here, not fail.
  OtherRun other(board.Dir);
}

}  // namespace
