// The rewrite of the log under the stamp: a cut at every step loses no
// line, the new log is on disk before the old one goes, and a full disk or
// a stop ends it with every line kept. What it does with the names beside
// the log is in stamp_rewrite_names_test.cc.
#include "log/stamp/stamp_rewrite.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "log/stamp/stamp_sites.h"
#include "log/stamp/log_lines_out.h"
#include "log/stamp/stamp.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "support/stamp_board.h"

namespace {

const timespec kLogTime = LocalMoment(1996, 8, 19, 22, 10, 33, 987654321);

// A log of several read and write buffers, with every kind of line the
// copy must keep: CR LF, CR alone, a last line without CR, a line longer
// than the buffers, and bytes after a byte 26. `as_copied` gives the lines
// as the rewritten log holds them, each ended by CR LF.
std::string HostLines(bool as_copied) {
  std::string log;
  for (int n = 1; n <= 6000; ++n) {
    log += "Line " + std::to_string(n) + (n == 4000 ? " Joe called at 07:06:05 on 04-03-97" : "");
    log += as_copied || n % 7 != 0 ? "\r\n" : "\r";
  }
  log += std::string(200000, 'L') + "\r\nlast line" + (as_copied ? "\r\n" : "");
  return log + "\x1Atail bytes\r\n\x1A";
}

std::string HostLog() { return HostLines(false); }

std::string StampedHostLog() { return StampLineOf("07:06:05", "04-03-97") + HostLines(true); }

// A board whose caller log is HostLog(), either in place or behind a link.
struct CutBoard {
  explicit CutBoard(bool linked) {
    if (linked) {
      mkdir(Dir.PathOf("logs").c_str(), 0755);
      Target = Dir.PathOf("logs/calls.log");
      symlink("logs/calls.log", Dir.PathOf("callers.log").c_str());
    } else {
      Target = Dir.PathOf("callers.log");
    }
    WriteFileBytes(Target, HostLog());
    chmod(Target.c_str(), 0604);
    SetFileTime(Target, kLogTime);
  }
  std::string Folder() const { return Target.substr(0, Target.find_last_of('/')); }

  BoardDir Dir;
  std::string Log = Dir.PathOf("callers.log");
  std::string Target;
};

// Each case a test of its own: a log in place or behind a link, the swap
// at once or beside the reading.
class EveryCut : public testing::TestWithParam<std::pair<bool, SwapMode>> {};

TEST_P(EveryCut, NoLineIsLostWhereverTheRewriteFails) {
  const std::string old_log = HostLog();
  const std::string new_log = StampedHostLog();
  {
    const auto [linked, mode] = GetParam();
    SCOPED_TRACE(linked ? "linked log" : "log in place");
    SCOPED_TRACE(mode == SwapMode::AtOnce ? "swap at once" : "swap beside the reading");
    std::set<FileCallKind> cut_kinds;
    size_t nth = 1;
    for (;; ++nth) {
      SCOPED_TRACE("failing call " + std::to_string(nth));
      CutBoard board(linked);
      FaultyFileSystem files;
      files.FailCall(nth, EIO);
      StampRun run;
      RunStamp(files, board.Log, run, mode);
      // What is read beside the swap is the new log, whole, however the swap ends.
      if (run.ReadBeside) {
        EXPECT_TRUE(run.ReadBack == new_log);
      }
      if (!files.FaultFired()) {
        ASSERT_TRUE(run.Result.Ok());
        EXPECT_TRUE(ReadFileBytes(board.Target) == new_log);
        EXPECT_EQ(run.ReadBeside, mode == SwapMode::BesideReading);
        break;
      }
      const auto cut = std::find_if(files.Calls.begin(), files.Calls.end(),
                                    [](const FileCall& call) { return call.Injected; });
      cut_kinds.insert(cut->Kind);
      SCOPED_TRACE(std::string(NameOf(cut->Kind)) + " " + cut->Path);

      // The log is whole at once: the old one or the new one, never less.
      const std::string after_cut = ReadFileBytes(board.Target);
      EXPECT_TRUE(after_cut == old_log || after_cut == new_log);
      EXPECT_TRUE(SameTime(FileFacts(board.Target).st_mtim, kLogTime));
      EXPECT_EQ(FileFacts(board.Target).st_mode & 07777, 0604u);
      EXPECT_EQ(S_ISLNK(FileFacts(board.Log).st_mode), linked);
      if (run.Result.Ok() && !run.Missing) {
        // Only the clearing of leftovers may fail without a word, and the
        // readers beside the swap: without them the swap runs at once, and
        // closing one loses nothing.
        const bool reader_cut =
            mode == SwapMode::BesideReading &&
            ((!run.ReadBeside &&
              (cut->Kind == FileCallKind::Open || cut->Kind == FileCallKind::StatOpen)) ||
             (cut->Kind == FileCallKind::Close &&
              (cut->Path.ends_with("tmp") || cut->Path.starts_with("fd "))));
        // A note on the old log that could not be set loses nothing: the
        // carry-over that would need it did not fail.
        // The carry-over's look at the new log's last byte closes a reader too.
        const bool look_cut = cut->Kind == FileCallKind::Close && cut->Path == board.Target;
        // The walk to the log closes each folder and link on the way once past it.
        const bool walk_cut =
            cut->Kind == FileCallKind::Close &&
            (board.Log.starts_with(cut->Path) || board.Target.starts_with(cut->Path));
        // Putting the new log on disk in steps is a hint: the sync after it does it all.
        EXPECT_TRUE(cut->Kind == FileCallKind::Remove || cut->Kind == FileCallKind::SetNote ||
                    cut->Kind == FileCallKind::WaitForWriteback || reader_cut || look_cut ||
                    walk_cut);
        EXPECT_TRUE(after_cut == new_log);
      } else if (run.Result.Ok()) {
        // The log could not be opened, or not be seen to be a file.
        EXPECT_TRUE(cut->Kind == FileCallKind::Open || cut->Kind == FileCallKind::StatOpen ||
                    cut->Kind == FileCallKind::OpenStep);
      } else {
        EXPECT_EQ(run.Result.ErrorNumber, ErrorNumberFromOs(EIO));
        EXPECT_EQ(run.Result.OsError, EIO);  // the system's reason, for its words
        EXPECT_EQ(run.Result.Site >> 16, 0x0002u);
      }

      // The next run finishes the job.
      StampRun again;
      RunStamp(RealFileSystem(), board.Log, again);
      ASSERT_TRUE(again.Result.Ok()) << std::hex << again.Result.Site << " " << again.Result.OsError;
      EXPECT_TRUE(ReadFileBytes(board.Target) == new_log);
      EXPECT_TRUE(SameTime(FileFacts(board.Target).st_mtim, kLogTime));
      // No temporary file is left, and a second name of the old log only
      // where the swap was cut after the rename, before it was surely on disk.
      const std::vector<std::string> names = NamesIn(board.Folder());
      const std::string log_name = linked ? "calls.log" : "callers.log";
      const std::string backup_name = linked ? "calls.log.callsums-bak" : "callers.bak";
      if (names != std::vector<std::string>{log_name}) {
        std::vector<std::string> expected = {backup_name, log_name};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_TRUE(after_cut == new_log);
        EXPECT_TRUE(ReadFileBytes(board.Folder() + "/" + backup_name) == old_log);
      }
    }
    EXPECT_GT(nth, 30u);
    for (const FileCallKind kind :
         {FileCallKind::Open, FileCallKind::Read, FileCallKind::Write, FileCallKind::Close,
          FileCallKind::Sync, FileCallKind::Rename, FileCallKind::Remove, FileCallKind::Link,
          FileCallKind::StatLink, FileCallKind::StatOpen, FileCallKind::SetTimes,
          FileCallKind::SetMode, FileCallKind::SetOwner}) {
      EXPECT_TRUE(cut_kinds.count(kind) == 1) << NameOf(kind) << " was never cut";
    }
    EXPECT_EQ(cut_kinds.count(FileCallKind::ReadLink), linked ? 1u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(StampRewrite, EveryCut,
                         testing::Values(std::pair{false, SwapMode::AtOnce},
                                         std::pair{true, SwapMode::AtOnce},
                                         std::pair{false, SwapMode::BesideReading},
                                         std::pair{true, SwapMode::BesideReading}));

// Index of the first call of `kind` on `path` at or after `from`; Calls.size() when none.
size_t Find(const FaultyFileSystem& files, FileCallKind kind, const std::string& path,
            size_t from = 0) {
  for (size_t i = from; i < files.Calls.size(); ++i) {
    if (files.Calls[i].Kind == kind && files.Calls[i].Path == path) return i;
  }
  return files.Calls.size();
}

TEST(StampRewrite, TheNewLogIsOnDiskBeforeTheOldOneGoes) {
  CutBoard board(false);
  const std::string temporary = board.Dir.PathOf("callers.tmp");
  const std::string backup = board.Dir.PathOf("callers.bak");
  FaultyFileSystem files;
  StampRun run;
  RunStamp(files, board.Log, run);
  ASSERT_TRUE(run.Result.Ok());
  const std::vector<FileCall>& calls = files.Calls;

  // A leftover under the temporary name goes before the new log is made.
  const size_t leftover = Find(files, FileCallKind::Remove, temporary);
  EXPECT_LT(leftover, Find(files, FileCallKind::Open, temporary));

  size_t last_write = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_FALSE(calls[i].Kind == FileCallKind::Write && calls[i].Path == board.Log)
        << "the old log is never written";
    if (calls[i].Kind == FileCallKind::Write && calls[i].Path == temporary) last_write = i;
  }
  const size_t times = Find(files, FileCallKind::SetTimes, temporary);
  const size_t sync = Find(files, FileCallKind::Sync, temporary);
  const size_t link = Find(files, FileCallKind::Link, board.Log);
  const size_t rename = Find(files, FileCallKind::Rename, temporary);
  const size_t folder_sync = Find(files, FileCallKind::Sync, board.Dir.Path);
  const size_t drop = Find(files, FileCallKind::Remove, backup, link);
  const size_t drop_sync = Find(files, FileCallKind::Sync, board.Dir.Path, drop);
  EXPECT_LT(last_write, times);  // a later write would change the time again
  EXPECT_LT(times, sync);
  EXPECT_LT(sync, link);
  EXPECT_LT(link, rename);
  EXPECT_LT(rename, folder_sync);
  EXPECT_LT(folder_sync, drop);
  EXPECT_LT(drop, drop_sync);
  EXPECT_LT(drop_sync, calls.size());
  EXPECT_EQ(calls[link].Target, backup);
  EXPECT_EQ(calls[rename].Target, board.Log);
}

TEST(StampRewrite, AFileSystemWithoutHardLinksStillGetsTheSwap) {
  for (const int error : {EPERM, EOPNOTSUPP, EMLINK}) {
    BoardDir dir;
    dir.Write("callers.log", "a\r\n");
    FaultyFileSystem files;
    files.FailCall(1, error, FileCallKind::Link);
    StampRun run;
    RunStamp(files, dir.PathOf("callers.log"), run);
    ASSERT_TRUE(run.Result.Ok()) << error;
    EXPECT_TRUE(files.FaultFired());
    EXPECT_EQ(dir.Read("callers.log").substr(78), "\r\na\r\n");
    EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
    const size_t link = Find(files, FileCallKind::Link, dir.PathOf("callers.log"));
    EXPECT_EQ(Find(files, FileCallKind::Remove, dir.PathOf("callers.bak"), link),
              files.Calls.size())
        << "no second name to delete";
  }
}

TEST(StampRewrite, AFullDiskStopsTheRunWithTheOldLogInPlace) {
  BoardDir dir;
  dir.Write("callers.log", HostLog());
  FaultyFileSystem files;
  files.FailCall(2, ENOSPC, FileCallKind::Write);
  StampRun run;
  RunStamp(files, dir.PathOf("callers.log"), run);
  EXPECT_EQ(run.Result.ErrorNumber, kErrorDiskWrite);
  EXPECT_EQ(run.Result.Site, kSiteStampCreate + 1);
  EXPECT_TRUE(dir.Read("callers.log") == HostLog());
  EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
}

// What the break found when it came.
struct BreakSeen {
  int Count = 0;
  bool LogWasNew = false;
  bool HelpersGone = false;
};
BreakSeen g_break_seen;
BoardDir* g_break_dir = nullptr;

void NoteBreak(Console&) {
  ++g_break_seen.Count;
  g_break_seen.LogWasNew = g_break_dir->Read("callers.log").starts_with(">>> This");
  g_break_seen.HelpersGone = NamesIn(g_break_dir->Path) == std::vector<std::string>{"callers.log"};
}

// A stop signal as the new log is begun, put on disk, or swapped in: before
// the swap the rewrite ends early with the old log as it was and nothing
// beside it; a link or
// rename under way is finished, and the carry-over after it ends at once,
// callers.bak kept with the note that the new log holds all of it, which
// the next run then deletes. The break path itself waits for the rewrite.
TEST(StampRewrite, AStopDuringTheRewriteEndsItWithEveryLineKept) {
  InstallBreakHandler();
  const std::string carried = std::to_string(HostLog().size());
  const struct {
    const char* Case;
    FileCallKind Kind;
    const char* Name;
    SwapMode Mode;
    bool Swapped;
  } cases[] = {
      {"as the copy begins", FileCallKind::Open, "callers.tmp", SwapMode::AtOnce, false},
      {"as the copy begins, swap beside", FileCallKind::Open, "callers.tmp",
       SwapMode::BesideReading, false},
      {"as the new log goes to disk", FileCallKind::WaitForWriteback, "callers.tmp",
       SwapMode::AtOnce, false},
      {"at the second name", FileCallKind::Link, "callers.log", SwapMode::AtOnce, true},
      {"at the rename", FileCallKind::Rename, "callers.tmp", SwapMode::AtOnce, true},
  };
  for (const auto& c : cases) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.Case) + ", signal " + std::to_string(signal_number));
      BoardDir dir;
      dir.Write("callers.log", HostLog());
      g_break_dir = &dir;
      g_break_seen = {};
      FaultyFileSystem files;
      bool sent = false;
      files.BeforeEachCall = [&](const FileCall& call) {
        if (!sent && call.Kind == c.Kind && call.Path == dir.PathOf(c.Name)) {
          sent = true;
          raise(signal_number);
        }
      };
      StampRun run;
      run.Display.OnBreak = NoteBreak;
      RunStamp(files, dir.PathOf("callers.log"), run, c.Mode);
      EXPECT_TRUE(sent);
      EXPECT_TRUE(IsStopped(run.Result)) << run.Result.ErrorNumber;
      EXPECT_EQ(g_break_seen.Count, 0);
      EXPECT_TRUE(StopPending());  // for the break path, which the run takes
      ForgetStopRequest();
      if (!c.Swapped) {
        EXPECT_TRUE(dir.Read("callers.log") == HostLog());
        EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
        continue;
      }
      EXPECT_TRUE(dir.Read("callers.log") == StampedHostLog());
      EXPECT_EQ(NamesIn(dir.Path), (std::vector<std::string>{"callers.bak", "callers.log"}));
      char note[32] = {};
      const ssize_t length = getxattr(dir.PathOf("callers.bak").c_str(), kCarriedNote, note,
                                      sizeof note - 1);
      if (length < 0 && errno == ENOTSUP) continue;  // no notes on this file system
      EXPECT_EQ(std::string(note, static_cast<size_t>(std::max<ssize_t>(length, 0))), carried);
      // The next run finds nothing to carry over, and callers.bak goes.
      StampRun next;
      RunStamp(RealFileSystem(), dir.PathOf("callers.log"), next);
      EXPECT_TRUE(next.Result.Ok());
      EXPECT_TRUE(dir.Read("callers.log") == StampedHostLog());
      EXPECT_EQ(NamesIn(dir.Path), std::vector<std::string>{"callers.log"});
    }
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(signal_number, SIG_DFL);
}

}  // namespace
