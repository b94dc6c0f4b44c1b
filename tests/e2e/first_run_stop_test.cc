// A stop signal at any moment of a first run on a big log ends the run at
// once, and after the next run every line is in the log once and whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_dir.h"
#include "support/stamp_board.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kConfig[] = "Stop Board\r\n\r\nplain.bul\r\nansi.bul\r\n";
// Far above the 100 ms a stop takes, so that a loaded machine never fails it.
constexpr double kStopBoundMs = 2000;

// About 48 MB of log, so that the copy takes a while.
const std::string& OldLog() {
  static const std::string log = [] {
    std::string made = "Eve called at 18:02:45 on 03-14-96\r\n";
    for (int n = 1; n <= 900000; ++n) {
      made += "Connected at 28800 baud, node 1, line " + std::to_string(n) + " of the log\r\n";
    }
    return made;
  }();
  return log;
}

std::string NewLog() { return StampLineOf("18:02:45", "03-14-96") + OldLog(); }

const std::vector<std::string>& AfterARun() {
  static const std::vector<std::string> names{"ansi.bul", "callers.log", "callsums.cfg",
                                              "plain.bul"};
  return names;
}

// The names made in a folder, watched from before the program starts.
struct CreateWatch {
  explicit CreateWatch(const std::string& folder) : Fd(inotify_init1(IN_CLOEXEC)) {
    if (Fd >= 0) inotify_add_watch(Fd, folder.c_str(), IN_CREATE);
  }
  ~CreateWatch() {
    if (Fd >= 0) close(Fd);
  }
  CreateWatch(const CreateWatch&) = delete;
  CreateWatch& operator=(const CreateWatch&) = delete;

  // Waits, for 30 s at most, until `name` has been made there.
  bool WaitFor(std::string_view name) {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
    alignas(inotify_event) char events[4096];
    while (Fd >= 0 && Clock::now() < give_up) {
      pollfd ready{Fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      const ssize_t got = read(Fd, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && name == event->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }
  int Fd;
};

void Pause(int ms) {
  const timespec pause{ms / 1000, (ms % 1000) * 1000L * 1000};
  nanosleep(&pause, nullptr);
}

struct StopTaken {
  int ExitCode = -1;
  double Ms = 0;
};

StopTaken StopAndWait(pid_t program, int signal_number) {
  const Clock::time_point signalled = Clock::now();
  kill(program, signal_number);
  StopTaken taken;
  taken.ExitCode = WaitForProgram(program);
  taken.Ms = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
  return taken;
}

// The note on a kept callers.bak; "" where the file system keeps none.
std::string CarriedNote(const BoardDir& dir) {
  char note[32] = {};
  const ssize_t length =
      getxattr(dir.PathOf("callers.bak").c_str(), "user.callsums.carried", note, sizeof note);
  return length > 0 ? std::string(note, static_cast<size_t>(length)) : "";
}

// The copy begins as callers.tmp is made; the stops fall from there through
// the copy, the swap and the count, to past the run's end: each moment, with
// its signal, a test of its own.
struct StopMoment {
  int Ms;
  int Signal;
};

class StopAtAnyMoment : public testing::TestWithParam<StopMoment> {};

TEST_P(StopAtAnyMoment, EndsTheRunAtOnceAndLosesNoLine) {
  {
    const int moment = GetParam().Ms;
    const int signal_number = GetParam().Signal;
    SCOPED_TRACE("signal " + std::to_string(signal_number) + " " + std::to_string(moment) +
                 " ms into the copy");
    BoardDir dir;
    dir.Write("callsums.cfg", kConfig);
    dir.Write("callers.log", OldLog());
    CreateWatch watch(dir.Path);
    const pid_t program = StartProgram(dir);
    ASSERT_TRUE(watch.WaitFor("callers.tmp"));
    Pause(moment);
    const StopTaken taken = StopAndWait(program, signal_number);

    const std::string log = dir.Read("callers.log");
    const bool old = log == OldLog();
    const bool kept = dir.Exists("callers.bak");
    std::printf("stop %3d ms into the copy: exit %d %.1f ms after the signal, %s%s\n", moment,
                taken.ExitCode, taken.Ms, old ? "old log" : "new log",
                kept ? ", callers.bak kept" : "");
    EXPECT_LT(taken.Ms, kStopBoundMs);
    EXPECT_TRUE(taken.ExitCode == 255 || taken.ExitCode == 0) << taken.ExitCode;
    ASSERT_TRUE(old || log == NewLog()) << "the log holds " << log.size() << " bytes";
    EXPECT_FALSE(dir.Exists("callers.tmp"));
    // Stopped before the swap: nothing of the run is left beside the log.
    if (old) {
      EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"callers.log", "callsums.cfg"}));
    }
    EXPECT_TRUE(!kept || CarriedNote(dir).find('?') == std::string::npos);

    const ProgramRun again = RunProgram(dir);
    EXPECT_EQ(again.ExitCode, 0) << again.Stdout << again.Words;
    EXPECT_TRUE(dir.Read("callers.log") == NewLog());
    EXPECT_EQ(NamesIn(dir.Path), AfterARun());
  }
}

INSTANTIATE_TEST_SUITE_P(
    FirstRunStop, StopAtAnyMoment,
    testing::Values(StopMoment{0, SIGTERM}, StopMoment{1, SIGINT}, StopMoment{2, SIGHUP},
                    StopMoment{5, SIGTERM}, StopMoment{10, SIGINT}, StopMoment{20, SIGHUP},
                    StopMoment{30, SIGTERM}, StopMoment{40, SIGINT}, StopMoment{60, SIGHUP},
                    StopMoment{80, SIGTERM}, StopMoment{120, SIGINT}, StopMoment{160, SIGHUP},
                    StopMoment{240, SIGTERM}, StopMoment{400, SIGINT}),
    [](const testing::TestParamInfo<StopMoment>& moment) {
      return std::to_string(moment.param.Ms) + "ms";
    });

// Without file leases (the log is another user's, and the run may not take
// a lease on it), a node that opened the log just before the swap keeps
// writing to the old file: the carry-over waits for it, and a stop ends that
// wait. callers.bak stays, with its note, and the next run carries over
// what the log lacks.
TEST(FirstRunStop, AStopDuringTheCarryOverKeepsTheNodesLinesForTheNextRun) {
  if (getuid() != 0) GTEST_SKIP() << "only root may give the log to another user";
  const std::string first = "Appended by node 2, line 1\r\n";
  const std::string second = "Appended by node 2, line 2\r\n";
  const WithoutLeaseCapability no_leases;
  for (const int moment : {0, 20, 100}) {
    SCOPED_TRACE("stopped " + std::to_string(moment) + " ms after the node's line");
    BoardDir dir;
    dir.Write("callsums.cfg", kConfig);
    dir.Write("callers.log", OldLog());
    ASSERT_EQ(chown(dir.PathOf("callers.log").c_str(), 65534, 65534), 0);
    CreateWatch watch(dir.Path);
    const pid_t program = StartProgram(dir);
    // callers.bak is the old log's second name, made right before the rename.
    ASSERT_TRUE(watch.WaitFor("callers.bak"));
    const int node = open(dir.PathOf("callers.bak").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(node, 0) << "the carry-over was over before the node came";
    ASSERT_EQ(write(node, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    Pause(moment);
    const StopTaken taken = StopAndWait(program, SIGTERM);
    std::printf("stop %3d ms into the carry-over: exit %d %.1f ms after the signal\n", moment,
                taken.ExitCode, taken.Ms);
    EXPECT_LT(taken.Ms, kStopBoundMs);
    EXPECT_EQ(taken.ExitCode, 255);
    const std::string log = dir.Read("callers.log");
    EXPECT_TRUE(log == NewLog() || log == NewLog() + first);
    EXPECT_TRUE(dir.Exists("callers.bak"));
    const std::string note = CarriedNote(dir);
    if (!note.empty()) {
      EXPECT_EQ(note, std::to_string(log.size() - (NewLog().size() - OldLog().size())));
    }
    // The node's next line, after the run.
    ASSERT_EQ(write(node, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(node);

    const ProgramRun again = RunProgram(dir);
    EXPECT_EQ(again.ExitCode, 0) << again.Stdout << again.Words;
    EXPECT_TRUE(dir.Read("callers.log") == NewLog() + first + second);
    EXPECT_EQ(NamesIn(dir.Path), AfterARun());
    // The screen's window is cleared before the count: the transcript keeps it.
    EXPECT_TRUE(again.Stderr.starts_with(
        "callsums: Carried over into callers.log the lines only callers.bak held; callers.bak "
        "deleted.\n"))
        << again.Stderr;
  }
}

}  // namespace
