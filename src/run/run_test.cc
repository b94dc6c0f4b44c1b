// The run with the first run's swap going on beside the counting: what a
// failure on either side leaves, and how a break ends it.
#include "run/run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/count/keyword_rules.h"
#include "log/log_sites.h"
#include "log/count/log_count.h"
#include "log/stamp/stamp.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "support/board_dir.h"
#include "support/hooked_file_system.h"
#include "support/reference_count.h"
#include "support/stamp_board.h"

namespace {

const timespec kLogTime = LocalMoment(1997, 4, 3, 7, 6, 5);

std::string HostLog() {
  std::string log = "Jenny Lake called at 18:02:45 on 03-14-96\r\n";
  for (int n = 1; n <= 3000; ++n) log += "Connected at 2400 baud, line " + std::to_string(n) + "\r\n";
  return log;
}

std::string StampedHostLog() { return StampLineOf("18:02:45", "03-14-96") + HostLog(); }

struct FirstRunBoard {
  FirstRunBoard() {
    Dir.Write("callsums.cfg", "Test Board\r\n\r\nb.txt\r\nb.ans\r\n");
    Dir.Write("callers.log", HostLog());
    SetFileTime(Dir.PathOf("callers.log"), kLogTime);
  }
  BoardDir Dir;
};

// The descriptors opened on the new log, in the order of their opens: the
// writer, then the readers for the period and for the count.
struct NewLogOpens {
  void Watch(HookedFileSystem& files) {
    files.AfterOpen = [this](const char* path, int fd) {
      if (!std::string_view(path).ends_with("callers.tmp")) return;
      std::lock_guard<std::mutex> lock(Lock);
      Fds.push_back(fd);
      if (Fds.size() == 1) fstat(fd, &Made);
    };
  }
  int Nth(size_t index) {
    std::lock_guard<std::mutex> lock(Lock);
    return index < Fds.size() ? Fds[index] : -2;
  }
  // Whether `fd` is the `index`th reader of the new log beside the swap, in
  // the order they first read: they share the writer's open file (a dup),
  // so only their reads tell them.
  bool IsReader(int fd, size_t index) {
    std::lock_guard<std::mutex> lock(Lock);
    struct stat st {};
    if (Fds.empty() || fd == Fds[0] || fstat(fd, &st) != 0 || st.st_ino != Made.st_ino ||
        st.st_dev != Made.st_dev) {
      return false;
    }
    if (std::find(Readers.begin(), Readers.end(), fd) == Readers.end()) Readers.push_back(fd);
    return index < Readers.size() && Readers[index] == fd;
  }
  std::mutex Lock;
  std::vector<int> Fds;
  std::vector<int> Readers;
  struct stat Made {};
};

RunState FreshState(FileSystem& files, Console& console) {
  RunState state;
  state.Files = &files;
  state.Display = &console;
  return state;
}

TEST(FirstRun, ASwapThatFailsBesideTheCountEndsTheRunWithTheOldLogInPlace) {
  FirstRunBoard board;
  InDirectory in_board(board.Dir.Path);
  HookedFileSystem files;
  NewLogOpens opens;
  opens.Watch(files);
  files.SyncHook = [&](int fd) { return fd == opens.Nth(0) ? -EIO : files.Real.Sync(fd); };
  Console console;
  RunState state = FreshState(files, console);
  const RunOutcome outcome = RunCallsums(state);
  EXPECT_EQ(outcome.ExitCode, ErrorNumberFromOs(EIO));
  EXPECT_EQ(outcome.Failure.Site, kSiteStampCreate + 3);
  EXPECT_TRUE(board.Dir.Read("callers.log") == HostLog());
  // No bulletin from a log whose stamp did not land, and nothing left over.
  EXPECT_EQ(NamesIn(board.Dir.Path), (std::vector<std::string>{"callers.log", "callsums.cfg"}));
}

TEST(FirstRun, ACountThatFailsBesideTheSwapStillLeavesTheLogStamped) {
  FirstRunBoard board;
  InDirectory in_board(board.Dir.Path);
  HookedFileSystem files;
  NewLogOpens opens;
  opens.Watch(files);
  files.PReadHook = [&](int fd, void* buffer, size_t size, uint64_t offset) {
    return opens.IsReader(fd, 1) ? -EIO : files.Real.PRead(fd, buffer, size, offset);
  };
  Console console;
  RunState state = FreshState(files, console);
  const RunOutcome outcome = RunCallsums(state);
  EXPECT_EQ(outcome.ExitCode, ErrorNumberFromOs(EIO));
  EXPECT_EQ(outcome.Failure.Site, kSiteCountingReopen + 1);
  // The run waited for the swap before it ended.
  EXPECT_TRUE(board.Dir.Read("callers.log") == StampedHostLog());
  EXPECT_EQ(NamesIn(board.Dir.Path), (std::vector<std::string>{"callers.log", "callsums.cfg"}));
}

TEST(FirstRun, ABreakWaitsForTheSwapAndReportsItsFailure) {
  for (const bool sync_fails : {false, true}) {
    SCOPED_TRACE(sync_fails ? "the sync fails" : "the swap succeeds");
    FirstRunBoard board;
    InDirectory in_board(board.Dir.Path);
    HookedFileSystem files;
    NewLogOpens opens;
    opens.Watch(files);
    files.SyncHook = [&](int fd) {
      return sync_fails && fd == opens.Nth(0) ? -EIO : files.Real.Sync(fd);
    };
    Console console;
    RunState state = FreshState(files, console);
    bool missing = false;
    ASSERT_TRUE(StampLog(files, console, "callers.log", missing, &state.Swap).Ok());
    ASSERT_TRUE(state.Swap.Running);
    const RunOutcome outcome = OutcomeOfBreak(state);
    EXPECT_FALSE(state.Swap.Running);
    if (sync_fails) {
      EXPECT_EQ(outcome.ExitCode, ErrorNumberFromOs(EIO));
      EXPECT_EQ(outcome.Failure.Site, kSiteStampCreate + 3);
      EXPECT_TRUE(board.Dir.Read("callers.log") == HostLog());
    } else {
      EXPECT_EQ(outcome.ExitCode, kBreakExitCode);
      EXPECT_TRUE(outcome.Failure.Ok());
      EXPECT_TRUE(board.Dir.Read("callers.log") == StampedHostLog());
    }
    EXPECT_EQ(NamesIn(board.Dir.Path),
              (std::vector<std::string>{"callers.log", "callsums.cfg"}));
  }
}

// CALLSUMS_THREADS set for one test, and put back as it was after it.
struct ThreadsSetting {
  explicit ThreadsSetting(const char* threads) {
    if (const char* old = getenv("CALLSUMS_THREADS"); old != nullptr) Old = old;
    Had = Old.has_value();
    setenv("CALLSUMS_THREADS", threads, 1);
  }
  ~ThreadsSetting() {
    if (Had) {
      setenv("CALLSUMS_THREADS", Old->c_str(), 1);
    } else {
      unsetenv("CALLSUMS_THREADS");
    }
  }
  std::optional<std::string> Old;
  bool Had = false;
};

// Logs whose lines cross the slots that the first run's copy hands its
// count, in each way that a line can end there.
std::vector<std::pair<std::string, std::string>> AwkwardLogs() {
  std::vector<std::pair<std::string, std::string>> logs;
  const std::string call = "Jenny Lake called at 18:02:45 on 03-14-96";
  std::string many = call + "\r\n";
  for (int n = 1; many.size() < 3 * 1024 * 1024; ++n) {
    many += (n % 5 == 0 ? " Downloaded FILE.ZIP, line " : "Connected at 2400 baud, line ") +
            std::to_string(n) + (n % 7 == 0 ? "\r\n" + call : "") + "\r\n";
  }
  logs.emplace_back("CR LF lines", many);
  std::string bare = many;
  for (size_t at = 0; at < bare.size(); at += 997) {
    if (bare[at] == '\n' && bare[at - 1] == '\r') bare.erase(at - 1, 1);
    if (bare[at] == '\r' && bare[at + 1] == '\n') bare.erase(at + 1, 1);
  }
  logs.emplace_back("CR alone and LF alone", bare);
  // Longer than every slot, a keyword at its start and calls about its
  // 255th byte, where the count stops looking.
  std::string long_lines = call + "\r\n";
  for (int n = 0; n < 6; ++n) {
    long_lines += " Downloaded LONG.ZIP " + std::string(150 + 20 * n, ' ') + call +
                  std::string(700 * 1024 + 4099 * n, 'x') + call + "\r\n" + call + "\r\n";
  }
  logs.emplace_back("lines longer than a slot", long_lines + many.substr(0, 800 * 1024));
  std::string marked = many.substr(0, 2 * 1024 * 1024);
  marked += "Connected at 9600 baud, cut";
  marked += std::string(1, '\x1a') + "Downloaded AFTER.ZIP\r\n";
  logs.emplace_back("a byte 26 inside the log", marked);
  logs.emplace_back("no line end at the end", many + "Connected at 14400 baud");
  return logs;
}

// The first run counts the new log from the bytes its copy wrote: the
// figures are those of a later run that reads the stamped log, whatever the
// threads, and on more than one thread no byte of the new log is read back
// for them.
TEST(FirstRun, CountsAsALaterRunCountsTheStampedLog) {
  for (const auto& [name, log] : AwkwardLogs()) {
    for (const char* threads : {"1", "3", "16"}) {
      SCOPED_TRACE(name + ", threads " + threads);
      ThreadsSetting setting(threads);
      BoardDir dir;
      dir.Write("callsums.cfg", "Test Board\r\n\r\nb.txt\r\nb.ans\r\n");
      dir.Write("callers.log", log);
      SetFileTime(dir.PathOf("callers.log"), kLogTime);
      InDirectory in_board(dir.Path);
      HookedFileSystem files;
      NewLogOpens opens;
      opens.Watch(files);
      std::atomic<uint64_t> read_back{0};
      files.PReadHook = [&](int fd, void* buffer, size_t size, uint64_t offset) {
        if (opens.IsReader(fd, 1)) read_back += size;
        return files.Real.PRead(fd, buffer, size, offset);
      };
      Console console;
      RunState first = FreshState(files, console);
      ASSERT_EQ(RunCallsums(first).ExitCode, 0);
      // On one thread the new log is read after the copy, as any log.
      EXPECT_EQ(read_back.load() == 0, std::string_view(threads) != "1");
      const Tally counts = first.Counts;
      static CallSeries series;
      series = first.Series;
      ASSERT_TRUE(dir.Read("callers.log").starts_with(">>> This"));
      RunState later = FreshState(files, console);
      ASSERT_EQ(RunCallsums(later).ExitCode, 0);
      EXPECT_TRUE(counts == later.Counts);
      EXPECT_TRUE(series == later.Series);
      EXPECT_GT(counts.LinesRead, 0);
    }
  }
}

// What a break in the middle of a bulletin leaves, as the program ends on it.
RunState* g_break_state = nullptr;
const BoardDir* g_break_board = nullptr;
RunOutcome g_break_outcome;
std::vector<std::string> g_names_at_break;

void EndOnBreak(Console&) {
  g_break_outcome = OutcomeOfBreak(*g_break_state);
  g_names_at_break = NamesIn(g_break_board->Path);
}

TEST(BreakDuringABulletin, TheNewFileGoesAndTheOldBulletinStands) {
  InstallBreakHandler();
  BoardDir dir;
  dir.Write("callsums.cfg", "Test Board\r\n\r\nb.txt\r\nb.ans\r\n");
  dir.Write("callers.log", StampedHostLog());
  dir.Write("b.txt", "last night's plain bulletin");
  InDirectory in_board(dir.Path);
  HookedFileSystem files;
  files.AfterOpen = [](const char* path, int) {
    if (std::string_view(path) == "<no name>") raise(SIGTERM);
  };
  Console console;
  console.OnBreak = EndOnBreak;
  RunState state = FreshState(files, console);
  g_break_state = &state;
  g_break_board = &dir;
  (void)RunCallsums(state);
  EXPECT_EQ(g_break_outcome.ExitCode, kBreakExitCode);
  EXPECT_EQ(g_names_at_break, (std::vector<std::string>{"b.txt", "callers.log", "callsums.cfg"}));
  EXPECT_EQ(dir.Read("b.txt"), "last night's plain bulletin");
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
