/*
 * Holds the log count to slower reference counts while the threads, the piece size and the first
 * cut vary, since none of these may change a figure. The tests of figures write a log into a
 * BoardDir, count it through a file system whose reads can be cut short, failed or watched, and
 * compare the result with ReferenceOf or CountByTableWalk. Others check what surrounds the
 * figures: progress, read failures, a stop request, the alignment of reads and the choice of the
 * number of threads.
 */
#include "log/count/log_count.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "console/console.h"
#include "log/count/classifier.h"
#include "log/count/keyword_matcher.h"
#include "log/count/keyword_rules.h"
#include "log/count/call_series.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"
#include "platform/whole_write.h"
#include "platform/text_reader.h"
#include "support/board_dir.h"
#include "support/hooked_file_system.h"
#include "support/count_logs.h"
#include "support/reference_count.h"
#include "support/tally_print.h"

namespace {

TEST(LogCount, CountsWhatTheReferenceCountsWhereverThePiecesAreCut) {
  // The seed is fixed, so a cut that fails comes back on the next run.
  std::mt19937 random(14);
  for (const CountedLog& log : AwkwardLogs()) {
    SCOPED_TRACE(log.Name);
    BoardDir dir;
    dir.Write("callers.log", log.Bytes);
    const std::string path = dir.PathOf("callers.log");
    const Expected expected = ReferenceOf(log.Bytes);
    const std::vector<uint64_t> places = AwkwardPlaces(log.Bytes, random);
    int round = 0;
    for (const int threads : {1, 2, 3, 16}) {
      for (const uint64_t piece : {kCountPieceBytes, uint64_t{4096}, uint64_t{65537},
                                   uint64_t{100003}}) {
        // A first piece of 0 bytes takes the size of the others, so a piece of 4096 cuts at 4096,
        // 8192 and so on. The sizes 65537 and 100003 put their cuts off the page boundaries.
        CountSetup setup{threads, piece, 0};
        // Reads cut short anywhere, on every other round.
        HookedFileSystem files = ++round % 2 == 0 ? HookedFileSystem{} : ChoppedReads(round, 5000);
        // The round is part of the message because it also chose the reads: odd rounds chop them,
        // even ones leave them whole.
        ExpectCounted(CountWith(files, path, setup), expected, Described(setup, round));
      }
    }
    // A piece starting on each awkward place.
    for (const uint64_t place : places) {
      // FirstPieceBytes is where piece 1 starts, so that cut lands on the place itself, and the
      // random size of 1 to 200000 bytes spreads the cuts after it. Braces evaluate from left to
      // right, which keeps the order of the draws fixed.
      const CountSetup setup{1 + static_cast<int>(random() % 3), 1 + random() % 200000, place};
      HookedFileSystem files;
      ExpectCounted(CountWith(files, path, setup), expected, Described(setup, ++round));
    }
  }
}

// One log's lines given with CR LF, CR, LF and a mix of them: the same
// figures and calls, with a piece starting at every offset, so on every kind
// of line end and between a CR and its LF.
// Each kind of line end, number of threads and half of the offsets a test
// of its own.
class EveryKindOfLineEnd : public testing::TestWithParam<std::tuple<int, int, int>> {};

// Every parameter set builds the same lines from the same seed. The expected figures come from
// their CR LF form alone, so a kind of line end that counted differently would show against it.
TEST_P(EveryKindOfLineEnd, CountsTheSame) {
  std::mt19937 random(31);
  std::vector<std::string> lines;
  // Two bytes are added for each line end, so size is that of the CR LF form; the logs with
  // shorter ends come out smaller.
  for (size_t size = 0; size < 3000;) {
    // Never empty: a CR, then an empty line's LF, would be one line end.
    std::string line = "L" + std::string(random() % 40, 'x');
    if (random() % 2 == 0) line += KeywordRules[random() % kKeywordRuleCount].Keyword;
    if (random() % 3 == 0) line += CallText(random);
    size += line.size() + 2;
    lines.push_back(line);
  }
  const std::vector<std::vector<const char*>> kinds = {
      {"\r\n"}, {"\r"}, {"\n"}, {"\n", "\r\n", "\r", "\r\n", "\n", "\r"}};
  std::string crlf;
  for (const std::string& line : lines) crlf += line + "\r\n";
  const Expected expected = ReferenceOf(crlf);
  {
    const std::vector<const char*>& ends = kinds[static_cast<size_t>(std::get<0>(GetParam()))];
    std::string log;
    for (size_t index = 0; index < lines.size(); ++index) log += lines[index] + ends[index % ends.size()];
    BoardDir dir;
    dir.Write("callers.log", log);
    const uint64_t half = log.size() / 2;
    const bool second_half = std::get<2>(GetParam()) == 1;
    // The offsets begin at 1, as a first piece of 0 would mean PieceBytes. For a log of 3001 bytes
    // one half tries 1 to 1500 and the other 1501 to 3001, so none is missed or tried twice.
    for (uint64_t first = second_half ? half + 1 : 1; first <= (second_half ? log.size() : half);
         ++first) {
      {
        const int threads = std::get<1>(GetParam());
        // Two threads try every offset; one and sixteen try just the multiples of 7.
        if (threads != 2 && first % 7 != 0) continue;
        // With first at 1, a log of 3000 bytes makes five pieces: one of 1 byte, three of 997 and
        // a last one of 8.
        const CountSetup setup{threads, 997, first};
        HookedFileSystem files;
        ExpectCounted(CountWith(files, dir.PathOf("callers.log"), setup), expected,
                      std::to_string(ends.size()) + " kinds of end, " + Described(setup, 0));
      }
    }
  }
}

// The first range indexes the table of kinds and the last values pick the half, which makes 4 * 3
// * 2 = 24 tests. A kind added to the table is not run until the range grows with it.
INSTANTIATE_TEST_SUITE_P(LogCount, EveryKindOfLineEnd,
                         testing::Combine(testing::Range(0, 4), testing::Values(1, 2, 16),
                                          testing::Values(0, 1)));

// Pieces smaller than a line, and than a line end: every byte a cut.
TEST(LogCount, PiecesSmallerThanALineCountAsWholeLines) {
  std::mt19937 random(21);
  for (const CountedLog& log : AwkwardLogs()) {
    // At one byte a piece, a log has as many pieces as bytes, each taken in its own turn, so the
    // larger logs are left out.
    if (log.Bytes.size() > 20000) continue;
    SCOPED_TRACE(log.Name);
    BoardDir dir;
    // After the mixed lines come a CR LF, an LF and a CR in a row, so the smallest pieces cut
    // inside a line end and between empty lines.
    const std::string bytes = log.Bytes + MixedLog(11, 4000) + "\r\n\n\r" + CallText(random);
    dir.Write("callers.log", bytes);
    const Expected expected = ReferenceOf(bytes);
    for (const int threads : {1, 2, 3, 16}) {
      for (const uint64_t piece : {1, 2, 3, 5, 80, 81, 255, 256}) {
        const CountSetup setup{threads, piece, 0};
        HookedFileSystem files;
        ExpectCounted(CountWith(files, dir.PathOf("callers.log"), setup), expected,
                      Described(setup, 0));
      }
    }
  }
}

// A pipe is no regular file, so the count makes it one piece on one thread. The setup asks for 16
// threads and pieces of 4096 bytes to show that both give way.
TEST(LogCount, AFileThatCannotBeReadAtAnyOffsetIsReadFromWhereItIs) {
  const std::string log = MixedLog(15, 300000);
  const Expected expected = ReferenceOf(log);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The log is larger than a pipe holds by default: written from this thread before the count, it
  // would block with no one reading.
  std::thread writer([&] {
    EXPECT_EQ(WriteWhole(ends[1], log.data(), log.size()), 0);
    // The reader sees the end of the file only once the write end is closed.
    close(ends[1]);
  });
  Counted counted;
  counted.Result = CountLogInPieces(RealFileSystem(), ends[0], 77, CountSetup{16, 4096, 0},
                                    counted.Figures, *counted.Series, nullptr, nullptr,
                                    counted.Stopped);
  writer.join();
  close(ends[0]);
  ExpectCounted(counted, expected, "through a pipe");
}

// The line-at-a-time count: ClassifyNextLine over a reader on the file, a
// second reference beside the table walk.
Tally CountOnOneThread(FileSystem& files, const std::string& path) {
  auto reader = std::make_unique<TextReader>();
  EXPECT_TRUE(OpenTextReader(files, path.c_str(), 0, *reader).Ok());
  Console console;
  Tally tally;
  for (;;) {
    bool at_end = false;
    EXPECT_TRUE(AtLogEnd(*reader, at_end).Ok());
    if (at_end) break;
    EXPECT_TRUE(ClassifyNextLine(*reader, tally, console).Ok());
  }
  EXPECT_TRUE(CloseTextReader(*reader).Ok());
  return tally;
}

// The table walk that the count is held to counts what the line-at-a-time
// count does, with whole reads and with reads cut anywhere.
TEST(LogCount, TheTableWalkCountsWhatTheOneThreadCountCounts) {
  for (const CountedLog& log : AwkwardLogs()) {
    SCOPED_TRACE(log.Name);
    BoardDir dir;
    dir.Write("callers.log", log.Bytes);
    const Tally expected = CountByTableWalk(log.Bytes);
    // 0 stands for whole reads. At most 1 byte a read puts a boundary inside every keyword and
    // every CR LF.
    for (const size_t longest : {size_t{0}, size_t{1}, size_t{7}, size_t{5000}}) {
      HookedFileSystem files = longest == 0 ? HookedFileSystem{} : ChoppedReads(3, longest);
      EXPECT_EQ(CountOnOneThread(files, dir.PathOf("callers.log")), expected)
          << "reads of at most " << longest << " bytes";
    }
  }
}

TEST(LogCount, ProgressRisesToTheLinesCounted) {
  BoardDir dir;
  const std::string log = MixedLog(9, 2000000);
  dir.Write("callers.log", log);
  // The progress is shown on the counting thread alone, the one that owns
  // the console.
  struct Seen {
    int64_t Last = 0;
    bool Fell = false;
    bool ElsewhereShown = false;
    // Taken when the record is made, on the thread that goes on to call the count.
    pthread_t Counting = pthread_self();
  } seen;
  // The lambda captures nothing, so it converts to the plain function pointer ShowProgress; its
  // record comes back through context.
  const auto show = [](void* context, int64_t lines) {
    Seen& record = *static_cast<Seen*>(context);
    record.Fell |= lines < record.Last;
    record.ElsewhereShown |= pthread_equal(pthread_self(), record.Counting) == 0;
    record.Last = lines;
  };
  for (const int threads : {1, 8}) {
    const int fd = RealFileSystem().Open(dir.PathOf("callers.log").c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    Tally tally;
    tally.LinesRead = 5;  // lines counted before go on from there
    CallSeries* series = new CallSeries;
    bool stopped = false;
    ASSERT_TRUE(CountLogInPieces(RealFileSystem(), fd, 0, CountSetup{threads, 65536, 0}, tally,
                                 *series, show, &seen, stopped)
                    .Ok());
    delete series;
    RealFileSystem().Close(fd);
    EXPECT_FALSE(seen.Fell);
    EXPECT_FALSE(seen.ElsewhereShown);
    // Not an equality: the wait loop ends as soon as the workers are done, without showing the
    // final number, and a quick count may show none.
    EXPECT_LE(seen.Last, tally.LinesRead);
    EXPECT_EQ(tally.LinesRead, CountByTableWalk(log).LinesRead + 5);
    // The next round starts again from 5 lines, which would look like a fall from this round's
    // last number.
    seen.Last = 0;
  }
}

// The byte 26 at 100000 lies in the second piece of 70000 bytes. Reads failing from 0 or 50000
// lose lines that count; those failing from 300000 or 590000 touch only pieces past the end of the
// text, whose failure must not reach the result.
TEST(LogCount, AReadFailureCountsOnlyWhereItsLinesWouldCount) {
  BoardDir dir;
  std::string log = MixedLog(6, 600000);
  log[100000] = '\x1A';
  dir.Write("callers.log", log);
  const struct {
    uint64_t FailFrom;
    bool Fails;
  } cases[] = {{0, true}, {50000, true}, {300000, false}, {590000, false}};
  for (const auto& c : cases) {
    for (const int threads : {1, 3, 16}) {
      HookedFileSystem files;
      files.PReadHook = [&files, c](int fd, void* buffer, size_t size, uint64_t offset) {
        // What matters is where the read would end, so one that merely reaches over FailFrom fails
        // whole. A failure is handed back as a negative error number.
        if (offset + size > c.FailFrom) return ssize_t{-EIO};
        return files.Real.PRead(fd, buffer, size, offset);
      };
      const Counted counted = CountWith(files, dir.PathOf("callers.log"), {threads, 70000, 0});
      EXPECT_EQ(!counted.Result.Ok(), c.Fails) << "reads failing from " << c.FailFrom;
      if (c.Fails) {
        EXPECT_EQ(counted.Result.ErrorNumber, ErrorNumberFromOs(EIO));
        EXPECT_EQ(counted.Result.Site, 77u);
      } else {
        EXPECT_EQ(counted.Figures, CountByTableWalk(log)) << threads << " threads";
      }
    }
  }
}

// A stop request ends the count within a read of each thread, the break
// left for the console to take.
TEST(LogCount, AStopRequestEndsTheCountWithinARead) {
  // Without a handler, the SIGTERM sent below would end the test process.
  InstallBreakHandler();
  BoardDir dir;
  const std::string log = MixedLog(16, 3000000);
  dir.Write("callers.log", log);
  for (const int threads : {1, 4}) {
    // The hook runs on several counting threads at once, hence the atomics.
    std::atomic<int> reads{0};
    std::atomic<int> after_stop{0};
    HookedFileSystem files;
    files.PReadHook = [&](int fd, void* buffer, size_t size, uint64_t offset) {
      if (StopPending()) ++after_stop;
      // Just one read, the third over all threads, sends the signal. It adds itself to after_stop
      // once the stop is pending, as its check above came too early to see it.
      if (++reads == 3) {
        kill(getpid(), SIGTERM);
        // The main thread takes the signal: until it has, the read waits.
        while (!StopPending()) std::this_thread::yield();
        ++after_stop;
      }
      return files.Real.PRead(fd, buffer, size, offset);
    };
    const Counted counted = CountWith(files, dir.PathOf("callers.log"), {threads, 65536, 0});
    EXPECT_TRUE(counted.Result.Ok());
    EXPECT_TRUE(counted.Stopped) << threads << " threads";
    EXPECT_TRUE(StopPending()) << "the break is left to be taken";
    // A request left pending would end the next round before its first read.
    EXPECT_TRUE(TakeBreakRequest());
    // Each thread may have looked for a stop just before it came and so begin one more read; the
    // extra one is the read that sent the signal. With 4 threads the bound is 5.
    EXPECT_LE(after_stop, threads + 1) << "reads begun after the stop, " << threads << " threads";
  }
}

// Each thread reads into a page-aligned buffer of its own, each read from a
// page boundary.
TEST(LogCount, ReadsFillPageAlignedBuffersFromPageBoundaries) {
  constexpr uint64_t page = 4096;
  BoardDir dir;
  const std::string log = MixedLog(7, 1500000);
  dir.Write("callers.log", log);
  for (const int threads : {1, 3, kMaxCountThreads}) {
    std::atomic<int> reads{0};
    std::atomic<int> unaligned{0};
    HookedFileSystem files;
    files.PReadHook = [&](int fd, void* buffer, size_t size, uint64_t offset) {
      ++reads;
      // Only the look past the end, after a short read, may start elsewhere.
      const bool off_page = offset % page != 0 && offset < log.size();
      if (reinterpret_cast<uintptr_t>(buffer) % page != 0 || off_page) ++unaligned;
      return files.Real.PRead(fd, buffer, size, offset);
    };
    // Pieces of 100 pages, 409600 bytes, start on page boundaries themselves. About 1500000 bytes
    // make 4 of them, so of 16 threads at least 12 find nothing to count.
    const Counted counted = CountWith(files, dir.PathOf("callers.log"), {threads, 100 * page, 0});
    ASSERT_TRUE(counted.Result.Ok());
    EXPECT_EQ(counted.Figures, CountByTableWalk(log)) << threads << " threads";
    // The sum over all threads, not one read for each: it shows that the hook was in use, without
    // which no unaligned read would be seen.
    EXPECT_GE(reads, threads);
    EXPECT_EQ(unaligned, 0) << "of " << reads << " reads on " << threads << " threads";
  }
}

TEST(LogCount, ThreadsFollowProcessorsSizeAndSetting) {
  constexpr uint64_t kMiB = 1024 * 1024;
  // With 0 wanted, the smaller of pieces and processors decides: 9 MiB in pieces of 4 MiB round up
  // to 3, so 3 of 15 processors count, and an empty log still takes one. A wanted number passes
  // over both, as with 12 threads for 10 bytes.
  const struct {
    uint64_t Size;
    int Processors;
    int Wanted;
    int Threads;
  } cases[] = {
      {0, 15, 0, 1},           {3 * kMiB, 15, 0, 1},   {9 * kMiB, 15, 0, 3},
      {1500 * kMiB, 15, 0, 15}, {1500 * kMiB, 3, 0, 3}, {1500 * kMiB, 1, 0, 1},
      {10, 15, 12, 12},        {100 * kMiB, 15, 12, 12}, {1500 * kMiB, 64, 0, kMaxCountThreads},
      {1500 * kMiB, 15, 1, 1},  {1500 * kMiB, 1, 16, 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountThreadsFor(c.Size, c.Processors, c.Wanted), c.Threads)
        << c.Size << " bytes, " << c.Processors << " processors, " << c.Wanted << " wanted";
  }
  // 0 marks a setting that is refused, as no valid one is below 1. The long numbers check that the
  // value is held at 17 while digits come in: 99999999999 would overflow an int, but stays at 17
  // and is refused.
  const std::pair<const char*, int> settings[] = {
      {"3", 3},  {"16", 16}, {"1", 1},  {"01", 1}, {"17", 0}, {"99", 0}, {"0", 0},  {"-1", 0},
      {"4x", 0}, {"abc", 0}, {"", 0},   {" 3", 0}, {"3 ", 0}, {"+3", 0}, {"016", 16},
      {"04", 4}, {"0004", 4}, {"00", 0}, {"00000000000000000000017", 0}, {"99999999999", 0},
  };
  for (const auto& [setting, wanted] : settings) {
    int threads = 0;
    EXPECT_EQ(ReadCountThreadsSetting(setting, threads), wanted != 0) << '"' << setting << '"';
    if (wanted != 0) {
      EXPECT_EQ(threads, wanted) << setting;
    }
    // The last argument replaces the value of the round before. The empty setting is still a set
    // one, so it reaches the parser and is refused there.
    setenv("CALLSUMS_THREADS", setting, 1);
    EXPECT_EQ(WantedCountThreads(), wanted) << "CALLSUMS_THREADS=" << setting;
  }
  // Now getenv gives null, the other way to 0.
  unsetenv("CALLSUMS_THREADS");
  EXPECT_EQ(WantedCountThreads(), 0);
}

}  // namespace
