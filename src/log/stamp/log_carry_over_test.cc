// The carry-over after the swap when the new log has no room for a line.
#include "log/stamp/log_carry_over.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "log/stamp/stamp_sites.h"
#include "platform/text_writer.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "support/stamp_board.h"

namespace {

const std::string kOld = "Ann called at 09:30:00 on 05-06-97\r\nConnected at 2400 baud\r\n";
const std::string kLate = "C: late for the swap\r\n";

std::string Stamped() { return StampLineOf("09:30:00", "05-06-97") + kOld; }

// A node that opened the old log in the instant of the swap writes its line
// there once the new log is in place.
void WriteLateLine(FaultyFileSystem& files, const BoardDir& dir, int& late, bool& written) {
  const std::string log = dir.PathOf("callers.log");
  files.BeforeEachCall = [&files, &dir, &late, &written, log](const FileCall& call) {
    if (call.Kind == FileCallKind::Link) late = open(log.c_str(), O_WRONLY | O_APPEND);
    if (call.Kind == FileCallKind::Read && call.Path == log && late >= 0 && !written &&
        dir.Read("callers.log").starts_with(">>> This")) {
      written = true;
      EXPECT_EQ(write(late, kLate.data(), kLate.size()), static_cast<ssize_t>(kLate.size()));
      close(late);
    }
    (void)files;
  };
}

// What is left after a carry-over that had no room: the new log whole
// without the late line, the old log kept as callers.bak with it; the next
// run carries it over, says so, and deletes callers.bak.
void ExpectKeptAndFollowedUp(const BoardDir& dir) {
  EXPECT_TRUE(dir.Read("callers.log") == Stamped()) << dir.Read("callers.log");
  EXPECT_TRUE(dir.Read("callers.bak") == kOld + kLate);
  StampRun again;
  RunStamp(RealFileSystem(), dir.PathOf("callers.log"), again);
  ASSERT_TRUE(again.Result.Ok()) << std::hex << again.Result.Site;
  EXPECT_TRUE(dir.Read("callers.log") == Stamped() + kLate) << dir.Read("callers.log");
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
  EXPECT_EQ(ScreenRowBytes(again.Display, 1).substr(0, 72),
            "Carried over into callers.log the lines only callers.bak held; callers.b");
  // And a third run finds nothing more to do.
  StampRun third;
  RunStamp(RealFileSystem(), dir.PathOf("callers.log"), third);
  ASSERT_TRUE(third.Result.Ok());
  EXPECT_TRUE(dir.Read("callers.log") == Stamped() + kLate);
}

TEST(CarryOver, ADiskWithNoRoomLeavesNoPartOfALineAndTheNextRunCarriesItOver) {
  BoardDir dir;
  dir.Write("callers.log", kOld);
  FaultyFileSystem files;
  files.FailEvery(FileCallKind::Reserve, "callers", ENOSPC);
  int late = -1;
  bool written = false;
  WriteLateLine(files, dir, late, written);
  StampRun run;
  RunStamp(files, dir.PathOf("callers.log"), run);
  EXPECT_TRUE(written);
  EXPECT_EQ(run.Result.Site, kSiteStampCarryRoom);
  EXPECT_EQ(run.Result.OsError, ENOSPC);
  files.BeforeEachCall = nullptr;
  ExpectKeptAndFollowedUp(dir);
}

TEST(CarryOver, TheFileSizeLimitLeavesNoPartOfALineAndTheNextRunCarriesItOver) {
  BoardDir dir;
  dir.Write("callers.log", kOld);
  // In a child, for the limit is the process's own: room for the new log
  // and a few bytes of the late line, as a cut write would fill.
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{Stamped().size() + 5, Stamped().size() + 5};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    FaultyFileSystem files;
    int late = -1;
    bool written = false;
    WriteLateLine(files, dir, late, written);
    StampRun run;
    RunStamp(files, dir.PathOf("callers.log"), run);
    if (!written) _exit(11);
    if (run.Result.Site != kSiteStampCarryRoom || run.Result.OsError != EFBIG) _exit(12);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ExpectKeptAndFollowedUp(dir);
}

// Far more late lines than the write buffer holds, while a node has half a
// line in the new log: none goes in until the node's line is whole, and
// then all go in after it, whole.
TEST(CarryOver, ABurstOfLateLinesWaitsForANodesHalfLine) {
  BoardDir dir;
  dir.Write("callers.log", kOld);
  const std::string log = dir.PathOf("callers.log");
  std::string burst;
  std::string burst_copied;
  for (int n = 1; burst.size() < 3 * kWriteBufferSize; ++n) {
    const std::string line = "Late line " + std::to_string(n);
    burst += line + (n % 3 == 0 ? "\r" : n % 3 == 1 ? "\n" : "\r\n");
    burst_copied += line + "\r\n";
  }
  int late = -1;
  bool written = false;
  int looks_at_new = 0;
  FaultyFileSystem files;
  files.BeforeEachCall = [&](const FileCall& call) {
    if (call.Kind == FileCallKind::Link) late = open(log.c_str(), O_WRONLY | O_APPEND);
    if (call.Kind == FileCallKind::Read && call.Path == log && late >= 0 && !written &&
        dir.Read("callers.log").starts_with(">>> This")) {
      written = true;
      ASSERT_EQ(write(late, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
      close(late);
      const int node = open(log.c_str(), O_WRONLY | O_APPEND);
      ASSERT_EQ(write(node, "Node 2: half", 12), 12);
      close(node);
    }
    // The node's rest comes after the carry-over has looked at the new log
    // ten times and found it inside a line.
    if (call.Kind == FileCallKind::PRead && written && ++looks_at_new == 10) {
      const int node = open(log.c_str(), O_WRONLY | O_APPEND);
      ASSERT_EQ(write(node, " and its rest\r\n", 15), 15);
      close(node);
    }
  };
  StampRun run;
  RunStamp(files, log, run);
  ASSERT_TRUE(run.Result.Ok()) << std::hex << run.Result.Site;
  EXPECT_GE(looks_at_new, 10);
  EXPECT_TRUE(dir.Read("callers.log") ==
              Stamped() + "Node 2: half and its rest\r\n" + burst_copied);
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
}

// The steps of the full-disk trial, each a child's exit code when it fails.
enum FullDiskStep { kNoMount = 20, kNoLate, kWrongFailure, kFragment, kNotKept, kNotFollowedUp };

// In a child, in a mount namespace of its own: a 64 KiB tmpfs holds the
// board, whose new log fills its last page exactly; it is filled up once
// the new log is in place, so the late line finds no room.
int FullDiskTrial() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return kNoMount;
  }
  BoardDir dir;
  if (mount("tmpfs", dir.Path.c_str(), "tmpfs", 0, "size=64k") != 0) return kNoMount;
  std::string old = kOld;
  while (old.size() + 200 < 2 * 4096 - 80) old += "Connected at 9600 baud\r\n";
  old += std::string(2 * 4096 - 80 - 2 - old.size(), 'x') + "\r\n";
  dir.Write("callers.log", old);
  const std::string log = dir.PathOf("callers.log");
  int late = -1;
  bool written = false;
  FaultyFileSystem files;
  files.BeforeEachCall = [&](const FileCall& call) {
    if (call.Kind == FileCallKind::Link) late = open(log.c_str(), O_WRONLY | O_APPEND);
    if (call.Kind == FileCallKind::Read && call.Path == log && late >= 0 && !written &&
        dir.Read("callers.log").starts_with(">>> This")) {
      written = true;
      const int filler = open(dir.PathOf("filler").c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string page(4096, 'f');
      while (write(filler, page.data(), page.size()) > 0) {
      }
      close(filler);
      (void)!write(late, kLate.data(), kLate.size());
      close(late);
    }
  };
  StampRun run;
  RunStamp(files, log, run);
  if (!written) return kNoLate;
  if (run.Result.Site != kSiteStampCarryRoom || run.Result.OsError != ENOSPC) return kWrongFailure;
  const std::string stamped = StampLineOf("09:30:00", "05-06-97") + old;
  if (dir.Read("callers.log") != stamped) return kFragment;
  if (dir.Read("callers.bak") != old + kLate) return kNotKept;
  unlink(dir.PathOf("filler").c_str());
  StampRun again;
  RunStamp(RealFileSystem(), log, again);
  if (!again.Result.Ok() || dir.Read("callers.log") != stamped + kLate || dir.Exists("callers.bak")) {
    return kNotFollowedUp;
  }
  umount(dir.Path.c_str());
  return 0;
}

TEST(CarryOver, AFullSmallFileSystemLeavesNoPartOfALineAndTheNextRunCarriesItOver) {
  if (getuid() != 0) GTEST_SKIP() << "only root may mount a small file system";
  const pid_t child = fork();
  if (child == 0) _exit(FullDiskTrial());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no tmpfs may be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the full-disk trial failed at step " << WEXITSTATUS(status);
}

}  // namespace
