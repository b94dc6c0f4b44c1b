/*
 * Checks that counting a log with worker threads gives the same result as classifying it line by
 * line on one thread. The tests write generated logs to a board directory, take a reference
 * through CountLines, then run ShowRemainingLines over the same file and compare tallies and
 * screen rows. With workers the calls go in a fixed order: open the reader, start the workers on
 * the same path, show the remaining lines, finish the workers into the tally, close the reader.
 * Hooked file systems add short reads and a failing descriptor.
 */
#include "log/count_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>

#include "log/classifier.h"
#include "log/keyword_rules.h"
#include "log/log_sites.h"
#include "platform/error_numbers.h"
#include "support/board_dir.h"
#include "support/hooked_file_system.h"
#include "support/tally_print.h"

namespace {

// A log over many buffer fills with every kind of line the reading rules
// know: keywords anywhere (past the 80th character too), CR LF, a CR alone,
// an LF alone, empty lines, lines longer than a buffer fill, and text
// after a byte 26 that must not count.
std::string MixedLog(unsigned seed) {
  // The seed alone fixes the log, so a failure with a given worker count comes back on the next
  // run.
  std::mt19937 random(seed);
  const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\r\r\n"};
  std::string log;
  // Both limits must be met: 20000 lines, and at least three buffer fills however short the lines
  // turn out.
  for (int lines = 0; lines < 20000 || log.size() < 3 * kReadBufferSize; ++lines) {
    std::string line(random() % 120, 'x');
    // Gives bytes 32 to 126, so the filler holds no CR, LF or byte 26; those come from `ends` and
    // the closing text.
    for (char& byte : line) byte = static_cast<char>(' ' + random() % 95);
    if (random() % 3 != 0) {
      const std::string_view keyword = KeywordRules[random() % kKeywordRuleCount].Keyword;
      // The + 1 lets the keyword land after the last byte, and keeps the modulus at 1 instead of 0
      // for an empty line.
      line.insert(random() % (line.size() + 1), keyword);
    }
    if (random() % 5000 == 0) line += std::string(kReadBufferSize + random() % 999, 'L');
    log += line;
    log += ends[random() % std::size(ends)];
  }
  // The literal stops after \x1A because the "a" of "at" is a hex digit and would be read as part
  // of the escape.
  return log + "last line without an end at 2400 \x1A" + "at 1200 \r\n after the mark";
}

// Every line of the log at `path` through `step`, as the run counts it.
template <typename LineStep>
Status CountLines(TextReader& reader, Tally& tally, Console& console, LineStep step) {
  // The end is asked for before each step, so `step` is not called on an empty log or past the
  // last line.
  for (;;) {
    bool at_end = false;
    if (Status status = AtLogEnd(reader, at_end); !status.Ok()) return status;
    if (at_end) return Success();
    if (Status status = step(reader, tally, console); !status.Ok()) return status;
  }
}

TEST(CountWorkers, CountExactlyWhatOneThreadCounts) {
  for (int count = 1; count <= kMaxCountWorkers; ++count) {
    // Each worker count gets a log of its own, the count serving as the seed.
    const unsigned seed = static_cast<unsigned>(count);
    SCOPED_TRACE(std::to_string(count) + " workers");
    BoardDir dir;
    dir.Write("callers.log", MixedLog(seed));
    const std::string path = dir.PathOf("callers.log");

    // Static, so one reader serves all the passes of the loop; each pass has to close it before
    // the next opens it again.
    static TextReader alone_reader;
    Console alone_console;
    Tally alone;
    ASSERT_TRUE(OpenTextReader(RealFileSystem(), path.c_str(), 0, alone_reader).Ok());
    ASSERT_TRUE(CountLines(alone_reader, alone, alone_console, ClassifyNextLine).Ok());
    ASSERT_TRUE(CloseTextReader(alone_reader).Ok());

    static TextReader shared_reader;
    static CountWorkers workers;
    Console shared_console;
    Tally shared;
    ASSERT_TRUE(OpenTextReader(RealFileSystem(), path.c_str(), 0, shared_reader).Ok());
    // The workers start between the opening of the shared reader and its first line, so both ways
    // begin at the log's start.
    ASSERT_TRUE(StartCountWorkers(RealFileSystem(), path.c_str(), shared_reader, count, workers));
    ASSERT_TRUE(ShowRemainingLines(shared_reader, shared, shared_console).Ok());
    ASSERT_TRUE(FinishCountWorkers(workers, shared).Ok());
    ASSERT_TRUE(CloseTextReader(shared_reader).Ok());

    // Compared only after FinishCountWorkers, which is handed the tally and may still add to it.
    EXPECT_EQ(shared, alone);
    // Two empty tallies would also be equal; this shows that the reference really went through the
    // log.
    EXPECT_GT(alone.LinesRead, 10000);
    EXPECT_EQ(ScreenRowBytes(shared_console, 1), ScreenRowBytes(alone_console, 1));
  }
}

// The lines counted as they are classified, and as they are passed over.
struct LineCounts {
  int64_t Classified = 0;
  int64_t PassedOver = 0;
  std::string ShownClassified;
  std::string ShownPassedOver;
};

// Reads one file twice from its start without workers: first each line through ClassifyNextLine,
// then all of them through ShowRemainingLines. `files` serves the reads, so a caller can cut them
// short.
LineCounts CountBothWays(const std::string& log, FileSystem& files) {
  BoardDir dir;
  dir.Write("callers.log", log);
  const std::string path = dir.PathOf("callers.log");
  static TextReader reader;
  LineCounts counts;
  Console classified;
  Tally first;
  // EXPECT rather than ASSERT here, since a failed ASSERT returns without a value and this
  // function has one to give.
  EXPECT_TRUE(OpenTextReader(files, path.c_str(), 0, reader).Ok());
  EXPECT_TRUE(CountLines(reader, first, classified, ClassifyNextLine).Ok());
  EXPECT_TRUE(CloseTextReader(reader).Ok());
  Console passed_over;
  Tally second;
  EXPECT_TRUE(OpenTextReader(files, path.c_str(), 0, reader).Ok());
  EXPECT_TRUE(ShowRemainingLines(reader, second, passed_over).Ok());
  EXPECT_TRUE(CloseTextReader(reader).Ok());
  return {first.LinesRead, second.LinesRead, ScreenRowBytes(classified, 1),
          ScreenRowBytes(passed_over, 1)};
}

// `tail` placed so that its byte `at` is the first of the second buffer fill.
std::string AcrossTheFill(std::string_view tail, size_t at) {
  // Filler lines of 15 bytes stop once 40 bytes or fewer are missing. The last one leaves at least
  // 26, so the count of "f" bytes below cannot wrap below zero. With `at` 1 and a tail of CR LF,
  // the CR is the last byte of the first fill and the LF the first of the second.
  std::string log;
  while (log.size() + 40 < kReadBufferSize - at) log += "a filler line\r\n";
  log.append(kReadBufferSize - at - log.size(), 'f');
  return log + std::string(tail);
}

// Passing over a line must find the same line ends as reading it, above
// all where a buffer fill ends.
TEST(CountWorkers, LinesPassedOverAreThoseClassified) {
  const struct {
    const char* Name;
    std::string Log;
  } cases[] = {
      {"empty log", ""},
      {"one LF", "\n"},
      {"one CR", "\r"},
      {"one CR LF", "\r\n"},
      {"two CRs", "\r\r"},
      {"a line without an end", "a"},
      {"a byte 26 first", "\x1a" "at 1200 \r\n"},
      {"CR, then LF in the next fill", AcrossTheFill("\r\nnext\r\n", 1)},
      {"CR, then LF ending the log in the next fill", AcrossTheFill("\r\n", 1)},
      {"CR, then a line in the next fill", AcrossTheFill("\rnext", 1)},
      {"CR, then CR in the next fill", AcrossTheFill("\r\r", 1)},
      {"CR LF ending the fill, then a line", AcrossTheFill("\r\nnext", 2)},
      {"CR LF ending the fill and the log", AcrossTheFill("\r\n", 2)},
      {"CR ending the fill and the log", AcrossTheFill("\r", 1)},
      {"CR ending the fill, byte 26 next", AcrossTheFill("\r\x1a" "at 1200 \r", 1)},
      {"a line running into the next fill", AcrossTheFill("long line\r\n", 5)},
      {"LF alone at the fill's start", AcrossTheFill("x\nmore\r", 1)},
  };
  for (const auto& [name, log] : cases) {
    SCOPED_TRACE(name);
    const LineCounts counts = CountBothWays(log, RealFileSystem());
    EXPECT_EQ(counts.PassedOver, counts.Classified);
    EXPECT_EQ(counts.ShownPassedOver, counts.ShownClassified);
  }
  // Reads cut short at random put the ends of the fills everywhere else.
  for (const size_t longest : {size_t{7}, size_t{300}}) {
    SCOPED_TRACE("reads of at most " + std::to_string(longest) + " bytes");
    HookedFileSystem chopped = ChoppedReads(static_cast<uint32_t>(longest), longest);
    // Short reads make many fills out of few bytes, so a part of the log is enough. The cut falls
    // long before the closing byte 26, which the cases above cover.
    const LineCounts counts = CountBothWays(MixedLog(5).substr(0, 200000), chopped);
    EXPECT_EQ(counts.PassedOver, counts.Classified);
    EXPECT_EQ(counts.ShownPassedOver, counts.ShownClassified);
  }
}

// Both files hold the same bytes, so neither size nor content can tell them apart: the start must
// be refused because the reader has another file open.
TEST(CountWorkers, StartOnlyOnTheFileTheCountReads) {
  BoardDir dir;
  dir.Write("callers.log", "at 1200 \r\n");
  dir.Write("other.log", "at 1200 \r\n");
  static TextReader reader;
  static CountWorkers workers;
  ASSERT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("other.log").c_str(), 0, reader).Ok());
  EXPECT_FALSE(StartCountWorkers(RealFileSystem(), dir.PathOf("callers.log").c_str(), reader,
                                 kMaxCountWorkers, workers));
  // A refused start must leave nothing behind, neither a running thread nor an open reader.
  for (const CountWorker& worker : workers.Workers) {
    EXPECT_FALSE(worker.Running);
    EXPECT_FALSE(IsOpen(worker.Reader));
  }
  Tally tally;
  // Finishing after a refused start is allowed and adds nothing, though both files hold a line
  // with "at 1200".
  EXPECT_TRUE(FinishCountWorkers(workers, tally).Ok());
  EXPECT_EQ(tally.Connects1200, 0);
  EXPECT_TRUE(CloseTextReader(reader).Ok());
}

// The real file system, but every read of the descriptor that the `nth`
// open gave fails. Safe to call from several threads.
struct FailingReadsOfOneOpen {
  // The hooks keep `this`, so the object must stay where it was built; its atomic members already
  // rule out copying it.
  explicit FailingReadsOfOneOpen(int nth) {
    Files.AfterOpen = [this, nth](const char*, int fd) {
      // Opens is raised before the comparison, so `nth` counts from 1.
      if (++Opens == nth) Failing = fd;
    };
    Files.ReadHook = [this](int fd, void* buffer, size_t size) {
      return fd == Failing ? -EIO : Files.Real.Read(fd, buffer, size);
    };
  }
  HookedFileSystem Files;
  std::atomic<int> Opens{0};
  // No descriptor is negative, so -1 lets all reads through until the chosen open has happened.
  std::atomic<int> Failing{-1};
};

TEST(CountWorkers, AWorkersReadFailureEndsTheCount) {
  BoardDir dir;
  dir.Write("callers.log", MixedLog(4));
  const std::string path = dir.PathOf("callers.log");
  // The first and the last worker, so an error is seen wherever it stands in the array.
  for (const int failing_worker : {0, kMaxCountWorkers - 1}) {
    SCOPED_TRACE("failing worker " + std::to_string(failing_worker));
    FailingReadsOfOneOpen failing(2 + failing_worker);  // the first open is the count's own
    FileSystem& files = failing.Files;
    static TextReader reader;
    static CountWorkers workers;
    Console console;
    Tally tally;
    ASSERT_TRUE(OpenTextReader(files, path.c_str(), kSiteCountingReopen, reader).Ok());
    ASSERT_TRUE(StartCountWorkers(files, path.c_str(), reader, kMaxCountWorkers, workers));
    // The main reader came from open 1 and reads without error, so this call succeeds and the
    // worker's failure comes out at FinishCountWorkers.
    EXPECT_TRUE(ShowRemainingLines(reader, tally, console).Ok());
    const Status finished = FinishCountWorkers(workers, tally);
    EXPECT_EQ(finished.ErrorNumber, ErrorNumberFromOs(EIO));
    EXPECT_EQ(finished.Site, kSiteCountingReopen + 1);
    // The failed worker's reader must be closed as well as those of the others, or each failed
    // count would leak a descriptor.
    for (const CountWorker& worker : workers.Workers) EXPECT_FALSE(IsOpen(worker.Reader));
    EXPECT_TRUE(CloseTextReader(reader).Ok());
  }
}

// The expected number is one less than the processors, not below 0 and not above 4: 3 processors
// give 2 workers, 64 give 4, and a count of 0 gives none.
TEST(CountWorkers, OneProcessorStaysWithTheMainThread) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 4}, {64, 4}};
  for (const auto& [processors, workers] : cases) {
    EXPECT_EQ(CountWorkersWorthStarting(processors), workers) << processors << " processors";
  }
}

}  // namespace
