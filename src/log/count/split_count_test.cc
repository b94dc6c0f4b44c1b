/*
 * Holds the split count to a table walk over the same bytes, and holds that walk in turn to the
 * one-thread count. MixedLog and AwkwardLogs make the logs, AwkwardPlaces and CutsAt choose where
 * to cut them, and CountInParts opens a written log, counts it and gives back the tally with its
 * status. Other tests pin down the progress callback, which read failures matter, the alignment of
 * cuts and buffers, and the choice of the number of parts. Random choices come from fixed seeds,
 * and reads go through a HookedFileSystem where a test must shorten, fail or watch them.
 */
#include "log/count/split_count.h"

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
#include <vector>

#include "console/console.h"
#include "log/count/classifier.h"
#include "log/count/keyword_rules.h"
#include "platform/error_numbers.h"
#include "platform/text_reader.h"
#include "support/board_dir.h"
#include "support/hooked_file_system.h"
#include "support/tally_print.h"

namespace {

// Lines of every kind the reading rules know: keywords anywhere (past the
// 80th byte too), CR LF, a CR alone, an LF alone, CR CR LF, empty lines,
// and now and then a line longer than a part or a read.
std::string MixedLog(unsigned seed, size_t size) {
  std::mt19937 random(seed);
  const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\r\r\n", "\r\n\n"};
  std::string log;
  while (log.size() < size) {
    std::string line(random() % 120, 'x');
    // The filler is bytes 32 to 126, so it never adds a line end or a byte 26 of its own.
    for (char& byte : line) byte = static_cast<char>(' ' + random() % 95);
    if (random() % 3 != 0) {
      line.insert(random() % (line.size() + 1), KeywordRules[random() % kKeywordRuleCount].Keyword);
    }
    if (random() % 400 == 0) line += std::string(140000 + random() % 999, 'L');
    log += line + ends[random() % std::size(ends)];
  }
  return log;
}

struct CountedLog {
  const char* Name;
  std::string Bytes;
};

std::vector<CountedLog> AwkwardLogs() {
  std::string marked = MixedLog(3, 300000);
  // MixedLog stops only once it has reached the size asked for, so this index is always inside the
  // log.
  marked[200000] = '\x1A';
  // Keywords stand at both ends of a line of over 300000 bytes. Sixteen even parts of this log are
  // about 20000 bytes each, so many cuts fall inside the line and their parts have no line start
  // to begin at.
  std::string long_line = "at 2400 " + std::string(300000, 'y') + " CHAT \r\n";
  long_line += MixedLog(4, 20000);
  return {
      {"mixed", MixedLog(1, 400000)},
      {"last line without CR", MixedLog(2, 100000) + "last at 1200 line"},
      {"byte 26 inside", marked},
      {"byte 26 at a line start", MixedLog(5, 50000) + "\r\n\x1A at 1200 \r\nmore\r\n"},
      {"byte 26 first", "\x1A at 1200 \r\n"},
      {"line longer than a part", long_line},
      {"no CR at all", "at 1200 \n Door \n" + std::string(200000, 'z') + "\n CHAT "},
      {"shorter than the parts", "a\r\n Door \rb"},
      {"only line ends", "\r\n\r\r\n\n\r"},
      {"empty", ""},
  };
}

// Cuts at the awkward places of `log`: between CR and LF, right after a
// CR, on a byte 26, inside a long line, past the end; random ones between.
std::vector<uint64_t> AwkwardPlaces(const std::string& log, std::mt19937& random) {
  std::vector<uint64_t> places;
  for (size_t at = 1; at < log.size(); ++at) {
    const bool after_cr = log[at - 1] == '\r';
    // In "a\r\nb" this picks 2, between CR and LF, and 3, the start of the next line.
    if (after_cr || log[at] == '\x1A' || (at > 1 && log[at - 2] == '\r')) places.push_back(at);
    // The scan runs from the front, so in a log with very many line ends the later places come
    // from the random ones below.
    if (places.size() > 4000) break;
  }
  places.push_back(log.size());
  places.push_back(log.size() + 1);
  places.push_back(log.size() + 100000);
  // The + 1 lets a cut fall on the very end, and keeps the divisor above zero for the empty log.
  for (int count = 0; count < 64; ++count) places.push_back(random() % (log.size() + 1));
  return places;
}

// Places are drawn with repeats, so two cuts may be equal and leave a part without lines. Sorting
// keeps the rule that cuts rise, and At[0] stays 0.
LogCuts CutsAt(std::vector<uint64_t> places, int parts, std::mt19937& random) {
  LogCuts cuts;
  cuts.Parts = parts;
  std::vector<uint64_t> chosen;
  for (int index = 1; index < parts; ++index) chosen.push_back(places[random() % places.size()]);
  std::sort(chosen.begin(), chosen.end());
  for (int index = 1; index < parts; ++index) cuts.At[index] = chosen[index - 1];
  return cuts;
}

Tally CountInParts(FileSystem& files, const std::string& path, const LogCuts& cuts,
                   Status& status) {
  const int fd = files.Open(path.c_str(), O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  Tally tally;
  // 77 is the read site that the failure test looks for in the status.
  status = CountLogInParts(files, fd, 77, cuts, tally, nullptr, nullptr);
  files.Close(fd);
  return tally;
}

TEST(SplitCount, CountsExactlyWhatTheTableWalkCountsWhereverTheCutsFall) {
  std::mt19937 random(14);
  for (const CountedLog& log : AwkwardLogs()) {
    SCOPED_TRACE(log.Name);
    BoardDir dir;
    dir.Write("callers.log", log.Bytes);
    const std::string path = dir.PathOf("callers.log");
    const Tally expected = CountByTableWalk(log.Bytes);
    const std::vector<uint64_t> places = AwkwardPlaces(log.Bytes, random);
    for (int parts = 1; parts <= kMaxCountParts; ++parts) {
      for (int round = 0; round < 4; ++round) {
        // Round 0 takes the even cuts and rounds 1 to 3 random ones. Reads are chopped in rounds 1
        // and 3, so random cuts meet both whole and chopped reads.
        const LogCuts cuts = round == 0 ? EvenCuts(log.Bytes.size(), parts)
                                        : CutsAt(places, parts, random);
        // Reads cut short anywhere, on every other round.
        HookedFileSystem files = round % 2 == 0 ? HookedFileSystem{} : ChoppedReads(round, 5000);
        Status status;
        const Tally counted = CountInParts(files, path, cuts, status);
        ASSERT_TRUE(status.Ok()) << parts << " parts";
        ASSERT_EQ(counted, expected) << parts << " parts, round " << round;
      }
    }
  }
}

// The one-thread count: ClassifyNextLine over a reader on the file, as a
// run counts a log that is not worth more than one thread.
Tally CountOnOneThread(FileSystem& files, const std::string& path) {
  auto reader = std::make_unique<TextReader>();
  EXPECT_TRUE(OpenTextReader(files, path.c_str(), 0, *reader).Ok());
  Console console;
  Tally tally;
  for (;;) {
    // The end is asked for before each line, so a log with nothing to count leaves the tally at
    // zero.
    bool at_end = false;
    EXPECT_TRUE(AtLogEnd(*reader, at_end).Ok());
    if (at_end) break;
    EXPECT_TRUE(ClassifyNextLine(*reader, tally, console).Ok());
  }
  EXPECT_TRUE(CloseTextReader(*reader).Ok());
  return tally;
}

// The table walk that the parts are held to counts what the program's own
// one-thread count does, with whole reads and with reads cut anywhere.
TEST(SplitCount, TheTableWalkCountsWhatTheOneThreadCountCounts) {
  for (const CountedLog& log : AwkwardLogs()) {
    SCOPED_TRACE(log.Name);
    BoardDir dir;
    dir.Write("callers.log", log.Bytes);
    const Tally expected = CountByTableWalk(log.Bytes);
    // 0 stands for reads left whole. With reads of one byte, each CR LF pair is split over two
    // reads.
    for (const size_t longest : {size_t{0}, size_t{1}, size_t{7}, size_t{5000}}) {
      HookedFileSystem files = longest == 0 ? HookedFileSystem{} : ChoppedReads(3, longest);
      EXPECT_EQ(CountOnOneThread(files, dir.PathOf("callers.log")), expected)
          << "reads of at most " << longest << " bytes";
    }
  }
}

TEST(SplitCount, ProgressRisesToTheLinesCounted) {
  BoardDir dir;
  const std::string log = MixedLog(9, 2000000);
  dir.Write("callers.log", log);
  // The progress is shown on the counting thread alone, the one that owns
  // the console.
  struct Seen {
    int64_t Last = 0;
    bool Fell = false;
    bool ElsewhereShown = false;
    // Set on the test's own thread, the one that calls CountLogInParts below.
    pthread_t Counting = pthread_self();
  } seen;
  // The lambda captures nothing, as it must to become a plain ShowProgress pointer; the record
  // travels through `context`. The flags are only ever ORed, so one bad call is remembered to the
  // end.
  const auto show = [](void* context, int64_t lines) {
    Seen& record = *static_cast<Seen*>(context);
    record.Fell |= lines < record.Last;
    record.ElsewhereShown |= pthread_equal(pthread_self(), record.Counting) == 0;
    record.Last = lines;
  };
  const int fd = RealFileSystem().Open(dir.PathOf("callers.log").c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  Tally tally;
  tally.LinesRead = 5;  // lines counted before go on from there
  ASSERT_TRUE(CountLogInParts(RealFileSystem(), fd, 0, EvenCuts(log.size(), 8), tally, show, &seen)
                  .Ok());
  RealFileSystem().Close(fd);
  EXPECT_FALSE(seen.Fell);
  EXPECT_FALSE(seen.ElsewhereShown);
  // Progress is shown only now and then, so the last number shown may fall short of the final
  // count.
  EXPECT_LE(seen.Last, tally.LinesRead);
  // The 5 must still be there: the count adds to the tally and does not replace it.
  EXPECT_EQ(tally.LinesRead, CountByTableWalk(log).LinesRead + 5);
}

TEST(SplitCount, AReadFailureCountsOnlyWhereItsLinesWouldCount) {
  BoardDir dir;
  std::string log = MixedLog(6, 600000);
  log[100000] = '\x1A';
  dir.Write("callers.log", log);
  const struct {
    // The log ends for counting at the byte 26 at 100000. Reads failing from 0 or 50000 lose lines
    // before it and must be reported; those failing from 300000 or 590000 touch only parts whose
    // lines do not count.
    uint64_t FailFrom;
    bool Fails;
  } cases[] = {{0, true}, {50000, true}, {300000, false}, {590000, false}};
  for (const auto& c : cases) {
    HookedFileSystem files;
    files.PReadHook = [&files, c](int fd, void* buffer, size_t size, uint64_t offset) {
      // This goes by the range asked for, so a read that starts below FailFrom but reaches past it
      // fails as a whole.
      if (offset + size > c.FailFrom) return ssize_t{-EIO};
      return files.Real.PRead(fd, buffer, size, offset);
    };
    Status status;
    CountInParts(files, dir.PathOf("callers.log"), EvenCuts(log.size(), 6), status);
    EXPECT_EQ(!status.Ok(), c.Fails) << "reads failing from " << c.FailFrom;
    if (c.Fails) {
      EXPECT_EQ(status.ErrorNumber, ErrorNumberFromOs(EIO));
      EXPECT_EQ(status.Site, 77u);
    }
  }
}

// Each part reads into a page-aligned buffer of its own, from a cut on a
// page boundary.
TEST(SplitCount, ReadsFillPageAlignedBuffersFromCutsOnPageBoundaries) {
  // The count's page is 4 KiB, the smallest there is, whatever this host's.
  constexpr uint64_t page = 4096;
  constexpr uint64_t kMiB = 1024 * 1024;
  // Below 4096 bytes the only page boundary is 0, so every cut must be 0. The size 5 * page + 3
  // has six boundaries, 0 to 20480, so with 16 parts some cuts must coincide, which is why equal
  // cuts pass below. The largest sizes are only computed with; no such file is written.
  for (const uint64_t size : {uint64_t{0}, uint64_t{1}, page - 1, page, 5 * page + 3,
                              uint64_t{1000000}, 12 * kMiB + 5, 1500 * kMiB + 77}) {
    for (int parts = 1; parts <= kMaxCountParts; ++parts) {
      const LogCuts cuts = EvenCuts(size, parts);
      ASSERT_EQ(cuts.Parts, parts);
      EXPECT_EQ(cuts.At[0], 0u);
      for (int index = 1; index < cuts.Parts; ++index) {
        EXPECT_EQ(cuts.At[index] % page, 0u) << size << " bytes in " << parts << " parts";
        EXPECT_GE(cuts.At[index], cuts.At[index - 1]) << size << " bytes in " << parts << " parts";
        EXPECT_LE(cuts.At[index], size) << size << " bytes in " << parts << " parts";
      }
    }
  }
  BoardDir dir;
  const std::string log = MixedLog(7, 1500000);
  dir.Write("callers.log", log);
  for (const int parts : {1, 3, kMaxCountParts}) {
    // The hook runs on the threads of several parts at once, so its counters must be atomic.
    std::atomic<int> reads{0};
    std::atomic<int> unaligned{0};
    HookedFileSystem files;
    files.PReadHook = [&](int fd, void* buffer, size_t size, uint64_t offset) {
      ++reads;
      if (reinterpret_cast<uintptr_t>(buffer) % page != 0) ++unaligned;
      return files.Real.PRead(fd, buffer, size, offset);
    };
    Status status;
    const Tally counted =
        CountInParts(files, dir.PathOf("callers.log"), EvenCuts(log.size(), parts), status);
    ASSERT_TRUE(status.Ok());
    EXPECT_EQ(counted, CountByTableWalk(log)) << parts << " parts";
    // Each part must read at least once; without this the alignment check could pass with no reads
    // seen.
    EXPECT_GE(reads, parts);
    EXPECT_EQ(unaligned, 0) << "of " << reads << " reads in " << parts << " parts";
  }
}

TEST(SplitCount, ThreadsFollowProcessorsSizeAndSetting) {
  constexpr uint64_t kMiB = 1024 * 1024;
  // With no setting, size and processors both limit the parts: 9 MiB gives 2 on 15 processors, and
  // 1500 MiB gives 3 on 3. A positive setting overrides both, so 10 bytes with 12 wanted gives 12,
  // and 99 wanted is held to 16.
  const struct {
    uint64_t Size;
    int Processors;
    int Wanted;
    int Parts;
  } cases[] = {
      {0, 15, 0, 1},          {3 * kMiB, 15, 0, 1},    {9 * kMiB, 15, 0, 2},
      {1500 * kMiB, 15, 0, 15}, {1500 * kMiB, 3, 0, 3},  {1500 * kMiB, 1, 0, 1},
      {10, 15, 12, 12},       {1500 * kMiB, 64, 0, kMaxCountParts},       {1500 * kMiB, 15, 1, 1}, {10, 1, 99, kMaxCountParts},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountPartsFor(c.Size, c.Processors, c.Wanted), c.Parts)
        << c.Size << " bytes, " << c.Processors << " processors, " << c.Wanted << " wanted";
  }
  // The whole text must be a number: "4x" gives 0, not 4. Numbers above the limit are lowered to
  // it, not refused.
  const std::pair<const char*, int> settings[] = {
      {"3", 3}, {"16", 16}, {"99", kMaxCountParts}, {"0", 0}, {"-2", 0}, {"4x", 0}, {"", 0}};
  for (const auto& [setting, wanted] : settings) {
    setenv("CALLSUMS_THREADS", setting, 1);
    EXPECT_EQ(WantedCountThreads(), wanted) << "CALLSUMS_THREADS=" << setting;
  }
  // The environment belongs to the whole process, so the setting is removed before later tests,
  // which also covers the unset case.
  unsetenv("CALLSUMS_THREADS");
  EXPECT_EQ(WantedCountThreads(), 0);
}

}  // namespace
