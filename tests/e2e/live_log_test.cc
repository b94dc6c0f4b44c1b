// The real program's first run on a log that another node writes to meanwhile.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/board_dir.h"
#include "support/stamp_board.h"

namespace {

constexpr char kConfig[] = "Live Board\r\n\r\nplain.bul\r\nansi.bul\r\n";
constexpr std::string_view kAppended = "Appended by node ";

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
  const timespec pause{us / 1000000, us % 1000000 * 1000};
  if (us > 0) nanosleep(&pause, nullptr);
}

// How a node writes each line.
struct NodeHabit {
  const char* LineEnd = "\r\n";
  long PieceGapUs = -1;  // from 0 on: the line in two writes, this far apart
  long PaceUs = 1000;    // between two lines
};

// As a DOS board writes its log: open, append one line, close, every
// `PaceUs`. Its lines read "Appended by node N, line K". The nodes of one
// board take turns (`turns`), as their lines would tear each other's else.
struct NodeWriter {
  NodeWriter(std::string path, int node, NodeHabit habit, std::mutex& turns)
      : Path(std::move(path)), Node(node) {
    Thread = std::thread([this, habit, &turns] {
      const std::string prefix = std::string(kAppended) + std::to_string(Node) + ", line ";
      while (!Stop) {
        const std::string line = prefix + std::to_string(++Written) + habit.LineEnd;
        std::unique_lock<std::mutex> turn(turns);
        const int fd = open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        // The first piece ends inside the line's number.
        const size_t cut = habit.PieceGapUs < 0 ? line.size() : prefix.size() + 1;
        bool put = fd >= 0 && write(fd, line.data(), cut) == static_cast<ssize_t>(cut);
        if (put && cut < line.size()) {
          PauseMicroseconds(habit.PieceGapUs);
          put = write(fd, line.data() + cut, line.size() - cut) ==
                static_cast<ssize_t>(line.size() - cut);
        }
        if (!put) ++Failures;
        if (fd >= 0) close(fd);
        turn.unlock();
        PauseMicroseconds(habit.PaceUs);
      }
    });
  }
  void Finish() {
    Stop = true;
    Thread.join();
  }
  std::string Path;
  int Node;
  std::atomic<bool> Stop{false};
  int Written = 0;
  int Failures = 0;
  std::thread Thread;
};

// The lines of `lines`, each ended at CR LF or CR.
std::vector<std::string_view> LinesOf(std::string_view lines) {
  std::vector<std::string_view> found;
  while (!lines.empty()) {
    const size_t end = lines.find('\r');
    found.push_back(lines.substr(0, end));
    size_t next = end == std::string_view::npos ? lines.size() : end + 1;
    if (next < lines.size() && lines[next] == '\n') ++next;
    lines.remove_prefix(next);
  }
  return found;
}

bool IsNumber(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// What is wrong with the appended part of a log, or "": every line one of
// the nodes' whole, each node's lines 1 to its count once each, in the order
// it wrote them. `loose`: as without file leases, where lines written to the
// old log and to the new one in the swap's instant may interleave.
std::string WhatIsWrong(std::string_view appended, const std::vector<NodeWriter*>& nodes,
                        bool loose) {
  std::vector<std::vector<int>> numbers(nodes.size() + 1);
  for (const std::string_view line : LinesOf(appended)) {
    const std::string_view rest =
        line.starts_with(kAppended) ? line.substr(kAppended.size()) : std::string_view();
    const size_t comma = rest.find(", line ");
    const std::string_view node = rest.substr(0, comma);
    const std::string_view number =
        comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 7);
    const int n = IsNumber(node) ? std::stoi(std::string(node)) : 0;
    if (n < 1 || n > static_cast<int>(nodes.size()) || !IsNumber(number)) {
      return "a torn line: \"" + std::string(line) + "\"";
    }
    numbers[static_cast<size_t>(n)].push_back(std::stoi(std::string(number)));
  }
  for (size_t n = 1; n <= nodes.size(); ++n) {
    std::vector<int>& got = numbers[n];
    const std::string which = "node " + std::to_string(n) + ": ";
    if (!loose) {
      for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != static_cast<int>(i) + 1) {
          return which + "line " + std::to_string(got[i]) + " where line " +
                 std::to_string(i + 1) + " belongs";
        }
      }
    } else {
      std::sort(got.begin(), got.end());
    }
    if (got.size() != static_cast<size_t>(nodes[n - 1]->Written)) {
      return which + std::to_string(got.size()) + " lines of " +
             std::to_string(nodes[n - 1]->Written);
    }
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] != static_cast<int>(i) + 1) return which + "a line lost or twice";
    }
  }
  return "";
}

// A run that had file leases says nothing of them in its transcript.
bool HadLeases(const ProgramRun& run) {
  return run.Stderr.find("without file leases") == std::string::npos;
}

// One first run with `habits` nodes writing all along, then a few lines
// more straight into the new log; what went wrong, or "".
std::string FirstRunWithNodes(const std::vector<NodeHabit>& habits, const std::string& stamped_old) {
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", OldLog());
  std::mutex turns;
  std::vector<std::unique_ptr<NodeWriter>> nodes;
  std::vector<NodeWriter*> writers;
  for (const NodeHabit& habit : habits) {
    nodes.push_back(std::make_unique<NodeWriter>(
        dir.PathOf("callers.log"), static_cast<int>(nodes.size()) + 1, habit, turns));
    writers.push_back(nodes.back().get());
  }
  const ProgramRun run = RunProgram(dir);
  PauseMicroseconds(20000);
  for (const auto& node : nodes) node->Finish();
  if (run.ExitCode != 0) return "exit " + std::to_string(run.ExitCode) + ": " + run.Stdout + run.Words;
  for (const auto& node : nodes) {
    if (node->Failures != 0) return "a node could not write";
  }
  // Root may always take them here: a run without them is a fault.
  if (getuid() == 0 && !HadLeases(run)) return "no file leases: " + run.Stderr;
  const std::string log = dir.Read("callers.log");
  if (!log.starts_with(stamped_old)) return "the old log is not whole";
  if (NamesIn(dir.Path) !=
      std::vector<std::string>{"ansi.bul", "callers.log", "callsums.cfg", "plain.bul"}) {
    return "files left beside the log";
  }
  return WhatIsWrong(std::string_view(log).substr(stamped_old.size()), writers, !HadLeases(run));
}

// How many first runs the piece-writing test makes: a few in the suite,
// 1,000 from bench/soak_live_log.sh.
int Trials() {
  const char* asked = std::getenv("CALLSUMS_LIVE_LOG_TRIALS");
  return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 8;
}

TEST(LiveLog, EveryLineANodeAppendsDuringTheFirstRunLandsOnce) {
  const std::string stamped_old = StampLineOf("18:02:45", "03-14-96") + OldLog();
  for (const long pace_us : {20L, 200L, 1000L}) {
    SCOPED_TRACE("a line every " + std::to_string(pace_us) + " us");
    EXPECT_EQ(FirstRunWithNodes({{"\r\n", -1, pace_us}}, stamped_old), "");
  }
}

// Nodes that write each line in two pieces, or end their lines with CR
// alone, all at once during first runs: every line lands once and whole,
// none inside another, and each node's lines in the order it wrote them.
TEST(LiveLog, LinesWrittenInPiecesOrEndedByCrAloneLandWhole) {
  const std::string stamped_old = StampLineOf("18:02:45", "03-14-96") + OldLog();
  // A node that holds the log open most of the time holds up the swap:
  // these hold it for a tenth of the time or less.
  const std::vector<NodeHabit> nodes = {
      {"\r\n", 2000, 20000},  // in two pieces, 2 ms apart
      {"\r\n", 100, 1000},    // in two pieces, 100 us apart
      {"\r", -1, 100},         // CR alone
      {"\r", 500, 5000},       // CR alone, in two pieces
  };
  const int trials = Trials();
  int failed = 0;
  for (int trial = 1; trial <= trials; ++trial) {
    const std::string wrong = FirstRunWithNodes(nodes, stamped_old);
    if (!wrong.empty()) {
      ++failed;
      ADD_FAILURE() << "trial " << trial << ": " << wrong;
    }
  }
  if (trials > 8) std::printf("%d of %d first runs whole\n", trials - failed, trials);
}

// A log of another user, and a run that may take no lease on it (as a
// sysop's user may not on a log it does not own): the run says so, and a
// node's lines all land once, whole, as the way without leases allows.
TEST(LiveLog, WithoutLeasesTheRunSaysSoAndEveryLineStillLandsOnce) {
  if (getuid() != 0) GTEST_SKIP() << "only root may give the log to another user";
  const WithoutLeaseCapability no_leases;
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", OldLog());
  ASSERT_EQ(chown(dir.PathOf("callers.log").c_str(), 65534, 65534), 0);
  std::mutex turns;
  NodeWriter node(dir.PathOf("callers.log"), 1, {"\r\n", -1, 200}, turns);
  const ProgramRun run = RunProgram(dir);
  PauseMicroseconds(20000);
  node.Finish();
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Words;
  EXPECT_TRUE(run.Stderr.starts_with(
      "callers.log stamped: started at 18:02:45 on 03-14-96\n"
      "callsums: the log was swapped without file leases: no write lease (Permission denied) on "
      "the new log; lines written meanwhile were carried over as /proc showed their writers\n"))
      << run.Stderr;
  const std::string log = dir.Read("callers.log");
  const std::string stamped_old = StampLineOf("18:02:45", "03-14-96") + OldLog();
  ASSERT_TRUE(log.starts_with(stamped_old));
  EXPECT_EQ(WhatIsWrong(std::string_view(log).substr(stamped_old.size()), {&node}, true), "");
}

// A board that starts the run while it has the log open hands the run that
// descriptor; the run itself writes nothing through it (it closes it, so
// that it keeps no lease away), and its starter has closed the log by the
// time the swap is due.
TEST(LiveLog, ALogDescriptorTheRunTookOverIsNoOtherWriter) {
  if (access("/proc/self/fdinfo", R_OK) != 0) GTEST_SKIP() << "no /proc to look in";
  BoardDir dir;
  dir.Write("callsums.cfg", kConfig);
  dir.Write("callers.log", OldLog());
  const int handed_over = open(dir.PathOf("callers.log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(handed_over, 0);
  CollectedProgram program = StartCollectedProgram(dir);
  close(handed_over);
  const ProgramRun run = WaitForCollectedProgram(program);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(getuid() != 0 || HadLeases(run)) << run.Stderr;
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
