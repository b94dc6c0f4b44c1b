// The real program's first run on a log that another node writes to meanwhile.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/board_dir.h"
#include "support/stamp_board.h"

namespace {

constexpr char kConfig[] = "Live Board\r\n\r\nplain.bul\r\nansi.bul\r\n";
constexpr std::string_view kAppended = "Appended by node 2, line ";

// About 9 MB of log, so that the writer's lines fall in every step of the rewrite.
const std::string& OldLog() {
  static const std::string log = [] {
    std::string made = "Eve called at 18:02:45 on 03-14-96\r\n";
    for (int n = 1; n <= 120000; ++n) {
      made += "Connected at 28800 baud, node 1, line " + std::to_string(n) + " of the log\r\n";
    }
    return made;
  }();
  return log;
}

void PauseMicroseconds(long us) {
  const timespec pause{0, us * 1000};
  if (us > 0) nanosleep(&pause, nullptr);
}

// How a node writes each line.
struct NodeHabit {
  const char* LineEnd = "\r\n";
  long PieceGapUs = -1;  // from 0 on: the line in two writes, this far apart
};

// As a DOS board writes its log: open, append one line, close, every `pace_us`.
struct NodeWriter {
  NodeWriter(std::string path, long pace_us, NodeHabit habit = {})
      : Path(std::move(path)), PaceUs(pace_us) {
    Thread = std::thread([this, habit] {
      while (!Stop) {
        const std::string line = std::string(kAppended) + std::to_string(++Written) + habit.LineEnd;
        const int fd = open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        // The first piece ends inside the line's number.
        const size_t cut = habit.PieceGapUs < 0 ? line.size() : kAppended.size() + 1;
        bool put = fd >= 0 && write(fd, line.data(), cut) == static_cast<ssize_t>(cut);
        if (put && cut < line.size()) {
          PauseMicroseconds(habit.PieceGapUs);
          put = write(fd, line.data() + cut, line.size() - cut) ==
                static_cast<ssize_t>(line.size() - cut);
        }
        if (!put) ++Failures;
        if (fd >= 0) close(fd);
        PauseMicroseconds(PaceUs);
      }
    });
  }
  void Finish() {
    Stop = true;
    Thread.join();
  }
  std::string Path;
  long PaceUs;
  std::atomic<bool> Stop{false};
  int Written = 0;
  int Failures = 0;
  std::thread Thread;
};

// The numbers of the appended lines, in the order the log holds them; -1
// for a line that is not one of them whole. A line ends at CR LF or CR.
std::vector<int> AppendedNumbers(std::string_view lines) {
  std::vector<int> numbers;
  while (!lines.empty()) {
    const size_t end = lines.find('\r');
    const std::string_view line = lines.substr(0, end);
    const std::string_view number =
        line.starts_with(kAppended) ? line.substr(kAppended.size()) : std::string_view();
    const bool whole = !number.empty() && number.size() <= 9 &&
                       number.find_first_not_of("0123456789") == std::string_view::npos;
    numbers.push_back(whole ? std::stoi(std::string(number)) : -1);
    size_t next = end == std::string_view::npos ? lines.size() : end + 1;
    if (next < lines.size() && lines[next] == '\n') ++next;
    lines.remove_prefix(next);
  }
  return numbers;
}

// In the order written, but for the swap's instant: those written to the
// old log then (below some number t) and those written to the new one (from
// t on) may interleave, each in order. So every pair out of order straddles
// t: t lies above each smaller number of such a pair and at or below each
// larger one.
bool InOrderButForTheSwap(const std::vector<int>& numbers) {
  const int count = static_cast<int>(numbers.size());
  int lowest_split = 0;          // above every number that follows a larger one
  int highest_split = INT_MAX;   // at or below every number that precedes a smaller one
  int largest_before = INT_MIN;
  for (const int n : numbers) {
    if (n < largest_before) lowest_split = std::max(lowest_split, n + 1);
    largest_before = std::max(largest_before, n);
  }
  int smallest_after = INT_MAX;
  for (int i = count - 1; i >= 0; --i) {
    const int n = numbers[static_cast<size_t>(i)];
    if (n > smallest_after) highest_split = std::min(highest_split, n);
    smallest_after = std::min(smallest_after, n);
  }
  return lowest_split <= highest_split;
}

// The log is the stamped old log, then the node's lines 1 to `written`,
// each once and whole, in order but for the swap's instant.
void ExpectEveryLineOnce(const std::string& log, const std::string& stamped_old, int written) {
  ASSERT_TRUE(log.starts_with(stamped_old));
  std::vector<int> numbers = AppendedNumbers(std::string_view(log).substr(stamped_old.size()));
  EXPECT_TRUE(InOrderButForTheSwap(numbers));
  std::sort(numbers.begin(), numbers.end());
  std::vector<int> every(static_cast<size_t>(written));
  for (int n = 1; n <= written; ++n) every[static_cast<size_t>(n - 1)] = n;
  EXPECT_TRUE(numbers == every) << numbers.size() << " lines of " << written;
}

TEST(LiveLog, EveryLineANodeAppendsDuringTheFirstRunLandsOnce) {
  const std::string stamped_old = StampLineOf("18:02:45", "03-14-96") + OldLog();
  for (const long pace_us : {20L, 200L, 1000L}) {
    SCOPED_TRACE("a line every " + std::to_string(pace_us) + " us");
    BoardDir dir;
    dir.Write("callsums.cfg", kConfig);
    dir.Write("callers.log", OldLog());
    NodeWriter node(dir.PathOf("callers.log"), pace_us);
    const ProgramRun run = RunProgram(dir);
    // A few lines more, straight into the new log.
    const timespec settle{0, 20 * 1000 * 1000};
    nanosleep(&settle, nullptr);
    node.Finish();
    EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
    EXPECT_EQ(node.Failures, 0);
    ExpectEveryLineOnce(dir.Read("callers.log"), stamped_old, node.Written);
    EXPECT_EQ(NamesIn(dir.Path),
              (std::vector<std::string>{"ansi.bul", "callers.log", "callsums.cfg", "plain.bul"}));
  }
}

// Nodes that write each line in two pieces, or end their lines with CR
// alone, during first runs: every line lands once and whole, none inside
// another, and in order but for the swap's instant.
TEST(LiveLog, LinesWrittenInPiecesOrEndedByCrAloneLandWhole) {
  const std::string stamped_old = StampLineOf("18:02:45", "03-14-96") + OldLog();
  const struct {
    const char* Name;
    NodeHabit Habit;
    long PaceUs;
  } cases[] = {
      // A node that holds the log open most of the time stops the swap:
      // these hold it for a tenth of the time or less.
      {"in two pieces, 2 ms apart", {"\r\n", 2000}, 20000},
      {"in two pieces, 100 us apart", {"\r\n", 100}, 1000},
      {"CR alone", {"\r", -1}, 100},
      {"CR alone, in two pieces", {"\r", 500}, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int trial = 0; trial < 3; ++trial) {
      BoardDir dir;
      dir.Write("callsums.cfg", kConfig);
      dir.Write("callers.log", OldLog());
      NodeWriter node(dir.PathOf("callers.log"), c.PaceUs, c.Habit);
      const ProgramRun run = RunProgram(dir);
      node.Finish();
      EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Words;
      EXPECT_EQ(node.Failures, 0);
      ExpectEveryLineOnce(dir.Read("callers.log"), stamped_old, node.Written);
    }
  }
}

// A board that starts the run while it has the log open hands the run that
// descriptor; the run itself writes nothing through it, and its starter has
// closed the log by the time the swap is due.
TEST(LiveLog, ALogDescriptorTheRunTookOverIsNoOtherWriter) {
  if (access("/proc/self/fdinfo", R_OK) != 0) GTEST_SKIP() << "no /proc to look in";
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", OldLog());
  const int handed_over = open(dir.PathOf("callers.log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(handed_over, 0);
  const pid_t program = StartProgram(dir);
  close(handed_over);
  EXPECT_EQ(WaitForProgram(program), 0);
  EXPECT_TRUE(dir.Read("callers.log") == StampLineOf("18:02:45", "03-14-96") + OldLog());
}

TEST(LiveLog, ANodeThatKeepsTheLogOpenStopsTheRewriteBeforeTheSwap) {
  if (access("/proc/self/fdinfo", R_OK) != 0) GTEST_SKIP() << "no /proc to look in";
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", OldLog());
  const int node = open(dir.PathOf("callers.log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(node, 0);
  const ProgramRun run = RunProgram(dir);
  // What the node writes after the run still reaches the log.
  ASSERT_EQ(write(node, "Logoff\r\n", 8), 8);
  close(node);
  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_EQ(run.Stdout, "Runtime error 005 at 0002:0025.\r\n");
  EXPECT_TRUE(dir.Read("callers.log") == OldLog() + "Logoff\r\n");
  EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"callers.log", "callsums.cfg"}));
}

}  // namespace
