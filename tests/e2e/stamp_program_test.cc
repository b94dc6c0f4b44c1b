// The stamp as the real program does it, in a board directory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board_dir.h"
#include "support/stamp_board.h"

namespace {

// Runs the program on a board without a log and on one with an unstamped log, then compares the
// names and bytes left there. The stamped log must keep its old text, modification time and
// upper-case name, and a second run must not change it again.
const char kConfig[] = "Test BBS\r\n\r\nplain.bul\r\nansi.bul\r\n";

// The transcript's last lines, as the run left its window.
std::string Tail(const std::string& transcript, size_t lines) {
  size_t at = transcript.size();
  // Seeks one newline more than `lines`, as the last one ends the final line: for "a\nb\nc\n" and
  // 2, the third from the end is at index 1, so the text from index 2, "b\nc\n", is returned.
  for (size_t seen = 0; seen <= lines && at > 0;) {
    if (transcript[--at] == '\n') ++seen;
  }
  return transcript.substr(at == 0 ? 0 : at + 1);
}

TEST(StampProgram, AMissingLogStopsTheRunWithExitCodeZero) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  const ProgramRun run = RunProgram(dir);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(Tail(run.Stderr, 2), "CALLERS.LOG not Found!!\nCallsums Halting!!!,\n");
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callsums.cfg"});
}

TEST(StampProgram, TheFirstRunStampsAnUpperCaseLogAndLaterRunsLeaveItAlone) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("CALLERS.LOG", "Joe called at 08:15:00 on 02-29-96 (2400)\r\nLogoff");
  const timespec modified = LocalMoment(1996, 3, 1, 6, 0, 0, 5);
  SetFileTime(dir.PathOf("CALLERS.LOG"), modified);
  // The last line, Logoff, had no line end; the stamped log gains one.
  const std::string stamped = StampLineOf("08:15:00", "02-29-96") +
                              "Joe called at 08:15:00 on 02-29-96 (2400)\r\nLogoff\r\n";
  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE(run_number);
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(dir.Read("CALLERS.LOG"), stamped);
    EXPECT_TRUE(SameTime(FileFacts(dir.PathOf("CALLERS.LOG")).st_mtim, modified));
    EXPECT_FALSE(dir.Exists("callers.log"));
    EXPECT_FALSE(dir.Exists("CALLERS.BAK"));
    EXPECT_FALSE(dir.Exists("CALLERS.TMP"));
  }
}

}  // namespace
