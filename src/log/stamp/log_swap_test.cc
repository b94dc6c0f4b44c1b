// The swap of a log that others write to and rename while it is rewritten.
#include "log/stamp/log_swap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log/stamp/stamp.h"
#include "log/stamp/stamp_rewrite.h"
#include "log/stamp/stamp_sites.h"
#include "platform/error_numbers.h"
#include "platform/file_lease.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "support/instant_swap_system.h"
#include "support/stamp_board.h"

namespace {

const std::string kCall = "Ann called at 09:30:00 on 05-06-97\r\n";

void Append(const std::string& path, std::string_view line) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(fd);
}

// Each line lands once, in the order written: one appended between the copy
// and the swap, one by name after the swap, and one through a descriptor
// opened on the old log in the instant of the swap and written after it,
// which lands last. A last line still being written is not split.
TEST(LogSwap, LinesAppendedDuringTheRewriteLandOnceAfterTheOldLines) {
  struct Case {
    const char* Name;
    std::string Old;
    std::string BeforeSwap;
    std::string Expected;
  };
  const std::string old_lines = kCall + "Connected at 2400 baud\r\n";
  for (const Case& c :
       {Case{"whole lines", old_lines, "A: appended during the sync\r\n",
             old_lines + "A: appended during the sync\r\n"},
        Case{"a line half written", old_lines + "A: half", " and its rest\r\n",
             old_lines + "A: half and its rest\r\n"}}) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    const std::string log = dir.PathOf("callers.log");
    dir.Write("callers.log", c.Old);
    bool appended = false;
    int before_swap = -1;
    bool after_swap = false;
    FaultyFileSystem files;
    files.BeforeEachCall = [&](const FileCall& call) {
      if (call.Kind == FileCallKind::Sync && call.Path.ends_with("callers.tmp") && !appended) {
        appended = true;
        Append(log, c.BeforeSwap);
      }
      // A writer that opens the old log in the instant of the swap.
      if (call.Kind == FileCallKind::Link) before_swap = open(log.c_str(), O_WRONLY | O_APPEND);
      // The first read of the old log once the new one is in place.
      if (call.Kind == FileCallKind::Read && call.Path == log && before_swap >= 0 &&
          !after_swap && dir.Read("callers.log").starts_with(">>> This")) {
        after_swap = true;
        Append(log, "B: appended after the swap\r\n");
        ASSERT_EQ(write(before_swap, "C: late for the swap\r\n", 22), 22);
        close(before_swap);
      }
    };
    StampRun run;
    RunStamp(files, log, run);
    ASSERT_TRUE(run.Result.Ok()) << run.Result.Site;
    EXPECT_TRUE(after_swap);
    EXPECT_EQ(dir.Read("callers.log"), StampLineOf("09:30:00", "05-06-97") + c.Expected +
                                           "B: appended after the swap\r\n"
                                           "C: late for the swap\r\n");
    EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
  }
}

// A node that writes a line in two pieces, the second after the swap's
// catch-up has looked twice and found nothing: the line is waited for, not
// cut in two, however long the looks (and those in /proc) took, for the
// quiet takes three looks at the log. The test, not the clock, decides when
// the rest comes.
TEST(LogSwap, ALineStillBeingWrittenWhenTheSwapIsDueStaysWhole) {
  BoardDir dir;
  const std::string log = dir.PathOf("callers.log");
  const std::string old_lines = kCall + "Connected at 2400 baud\r\n";
  dir.Write("callers.log", old_lines + "A: half");
  bool synced = false;
  int reads_since = 0;
  FaultyFileSystem files;
  files.BeforeEachCall = [&](const FileCall& call) {
    if (call.Kind == FileCallKind::Sync && call.Path.ends_with("callers.tmp")) synced = true;
    if (synced && call.Kind == FileCallKind::Read && call.Path == log && ++reads_since == 3) {
      // Slower than the quiet time, as a loaded machine may be.
      const timespec held_up{0, 60 * 1000 * 1000};
      nanosleep(&held_up, nullptr);
      Append(log, " and its rest\r\n");
    }
  };
  StampRun run;
  RunStamp(files, log, run);
  ASSERT_TRUE(run.Result.Ok()) << run.Result.Site;
  EXPECT_GE(reads_since, 3);
  EXPECT_EQ(dir.Read("callers.log"),
            StampLineOf("09:30:00", "05-06-97") + old_lines + "A: half and its rest\r\n");
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
}

// The sysop rotates the log, or cuts it back, while the new one is written.
TEST(LogSwap, ALogRotatedOrCutBackMeanwhileIsNeverSwappedOut) {
  struct Case {
    const char* Name;
    FileCallKind Kind;  // the call before which it happens
    const char* Path;
    bool Rotate;
  };
  for (const Case& c : {Case{"rotated during the copy", FileCallKind::Open, "callers.tmp", true},
                        Case{"rotated before the swap", FileCallKind::Sync, "callers.tmp", true},
                        Case{"cut back before the swap", FileCallKind::Sync, "callers.tmp", false}}) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    const std::string old_log = kCall + "Connected at 9600 baud\r\n";
    dir.Write("callers.log", old_log);
    bool done = false;
    FaultyFileSystem files;
    files.BeforeEachCall = [&](const FileCall& call) {
      if (done || call.Kind != c.Kind || !call.Path.ends_with(c.Path)) return;
      done = true;
      if (c.Rotate) {
        rename(dir.PathOf("callers.log").c_str(), dir.PathOf("callers.1").c_str());
        dir.Write("callers.log", "Bob called at 00:00:01 on 01-01-98\r\n");
      } else {
        truncate(dir.PathOf("callers.log").c_str(), 10);
      }
    };
    StampRun run;
    RunStamp(files, dir.PathOf("callers.log"), run);
    EXPECT_TRUE(done);
    EXPECT_EQ(run.Result.ErrorNumber, kErrorAccessDenied);
    EXPECT_EQ(run.Result.Site, kSiteStampReplaced);
    if (c.Rotate) {
      EXPECT_EQ(dir.Read("callers.1"), old_log);
      EXPECT_EQ(dir.Read("callers.log"), "Bob called at 00:00:01 on 01-01-98\r\n");
      EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"callers.1", "callers.log"}));
      // The next run stamps the new log.
      StampRun again;
      RunStamp(RealFileSystem(), dir.PathOf("callers.log"), again);
      ASSERT_TRUE(again.Result.Ok());
      EXPECT_EQ(dir.Read("callers.log"), StampLineOf("00:00:01", "01-01-98") +
                                             "Bob called at 00:00:01 on 01-01-98\r\n");
      EXPECT_EQ(dir.Read("callers.1"), old_log);
    } else {
      EXPECT_EQ(dir.Read("callers.log"), old_log.substr(0, 10));
      EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
    }
  }
}

}  // namespace

namespace {

// The log's name pointed at another file between the look and the copy
// (a rotation, or a link planted there): that file is never copied, so its
// bytes never reach a new log that takes the old log's owner.
TEST(LogSwap, ALogReplacedBeforeTheCopyIsNeverCopied) {
  BoardDir dir;
  const std::string old_log = kCall + "Connected at 9600 baud\r\n";
  dir.Write("callers.log", old_log);
  dir.Write("secret", "not for the log's owner\r\n");
  bool replaced = false;
  bool temporary_made = false;
  FaultyFileSystem files;
  files.BeforeEachCall = [&](const FileCall& call) {
    if (!replaced && call.Kind == FileCallKind::Remove && call.Path.ends_with("callers.bak")) {
      replaced = true;
      rename(dir.PathOf("callers.log").c_str(), dir.PathOf("callers.1").c_str());
      ASSERT_EQ(symlink("secret", dir.PathOf("callers.log").c_str()), 0);
    }
    if (call.Path.ends_with("callers.tmp") && call.Kind == FileCallKind::Open) {
      temporary_made = true;
    }
  };
  StampRun run;
  RunStamp(files, dir.PathOf("callers.log"), run);
  EXPECT_TRUE(replaced);
  EXPECT_FALSE(temporary_made);
  EXPECT_EQ(run.Result.ErrorNumber, kErrorAccessDenied);
  EXPECT_EQ(run.Result.Site, kSiteStampReplaced);
  EXPECT_EQ(dir.Read("callers.1"), old_log);
  EXPECT_EQ(dir.Read("secret"), "not for the log's owner\r\n");
}

}  // namespace

namespace {

// Waits, 2 s at most, until `done` says so.
void WaitUntil(const std::function<bool()>& done) {
  const timespec pause{0, 100 * 1000};
  for (int looks = 0; looks < 20000 && !done(); ++looks) nanosleep(&pause, nullptr);
}

// Under file leases, a node that opens the log in the instant of the swap,
// writes a line a while later, closes it and opens it again for its next
// line: the first line lands before the second, both whole. Its open
// before the leases holds them up until it closes the log; its open while
// they are held waits until the rename, its line is carried over, and its
// next open waits for that. Without leases the first line would reach the
// old file after the swap, behind the second.
TEST(LogSwap, UnderLeasesANodesLinesLandInTheOrderItWroteThem) {
  const std::string old_lines = kCall + "Connected at 2400 baud\r\n";
  for (const FileCallKind moment : {FileCallKind::Sync, FileCallKind::Link}) {
    SCOPED_TRACE(std::string("the node opens the log before the ") + std::string(NameOf(moment)));
    BoardDir dir;
    const std::string log = dir.PathOf("callers.log");
    dir.Write("callers.log", old_lines);
    std::thread node;
    std::atomic<bool> opened{false};
    const unsigned breaks_before = LeaseBreaksSeen();
    FaultyFileSystem files;
    files.BeforeEachCall = [&](const FileCall& call) {
      if (call.Kind != moment || node.joinable()) return;
      if (moment == FileCallKind::Sync && !call.Path.ends_with(".tmp")) return;
      node = std::thread([log, &opened] {
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
        opened = true;
        const timespec held{0, 5 * 1000 * 1000};
        nanosleep(&held, nullptr);
        EXPECT_EQ(write(fd, "N: first line\r\n", 15), 15);
        close(fd);
        Append(log, "N: second line\r\n");
      });
      // Before the leases: the node has the log open. Under them: its open
      // waits, and the kernel has told the run so.
      WaitUntil([&] {
        return moment == FileCallKind::Sync ? opened.load() : LeaseBreaksSeen() > breaks_before;
      });
    };
    // The node is a thread of this process: no descriptor the run was started with.
    struct : SwapSystem {
      int CloseInheritedWriters(const struct stat&) override { return 0; }
    } system;
    StampRun run;
    RunStamp(files, log, run, SwapMode::AtOnce, &system);
    ASSERT_TRUE(node.joinable());
    node.join();
    ASSERT_TRUE(run.Result.Ok()) << run.Result.Site;
    if (moment == FileCallKind::Link) {
      EXPECT_GT(LeaseBreaksSeen(), breaks_before);
    }
    EXPECT_EQ(dir.Read("callers.log"), StampLineOf("09:30:00", "05-06-97") + old_lines +
                                           "N: first line\r\nN: second line\r\n");
    EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
  }
}

// Where no lease can be had (a file system that keeps none), the swap goes
// the way without them and says why.
TEST(LogSwap, WithoutLeasesTheSwapSaysWhyAndStillSwaps) {
  BoardDir dir;
  dir.Write("callers.log", kCall);
  InstantSwapSystem system;  // no leases
  Console console;
  bool missing = false;
  LogSwap swap;
  swap.System = &system;
  swap.AtOnce = true;
  ASSERT_TRUE(StampLog(RealFileSystem(), console, dir.PathOf("callers.log").c_str(), missing,
                       &swap)
                  .Ok());
  EXPECT_EQ(DescribeLogSwap(swap),
            "callsums: the log was swapped without file leases: no write lease (Invalid "
            "argument) on the new log; lines written meanwhile were carried over as /proc "
            "showed their writers\n");
  EXPECT_EQ(dir.Read("callers.log"), StampLineOf("09:30:00", "05-06-97") + kCall);
}

}  // namespace
