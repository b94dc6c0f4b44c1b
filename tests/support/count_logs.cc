#include "support/count_logs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <iterator>

#include "log/count/keyword_rules.h"
#include "support/reference_count.h"
#include "support/tally_print.h"

// A call line, its time and date valid or not.
std::string CallText(std::mt19937& random) {
  static const char* const times[] = {"18:02:45", "00:00:00", "23:59:59", "24:00:00", "7:02:45 ",
                                      "18:60:00", "18-02-45"};
  static const char* const dates[] = {"03-14-96", "02-29-96", "02-29-00", "02-29-99", "12-31-79",
                                      "01-01-80", "13-01-96", "03-14-9", "03/14/96"};
  return std::string("called at ") + times[random() % std::size(times)] + " on " +
         dates[random() % std::size(dates)];
}

// Lines of every kind the reading rules know: keywords anywhere (past the
// 80th byte too), calls (past the 255th byte too), CR LF, a CR alone, an
// LF alone, LF CR, CR CR LF, empty lines, and now and then a line longer
// than a piece or a read.
std::string MixedLog(unsigned seed, size_t size) {
  std::mt19937 random(seed);
  const char* const ends[] = {"\r\n", "\r\n", "\n", "\r", "\n", "\n\r", "\r\r\n", "\r\n\n"};
  std::string log;
  while (log.size() < size) {
    std::string line(random() % 120, 'x');
    for (char& byte : line) byte = static_cast<char>(' ' + random() % 95);
    if (random() % 3 != 0) {
      line.insert(random() % (line.size() + 1), KeywordRules[random() % kKeywordRuleCount].Keyword);
    }
    if (random() % 4 == 0) line.insert(random() % (line.size() / 4 + 1), CallText(random));
    if (random() % 60 == 0) line += std::string(230, 'c') + CallText(random);
    if (random() % 400 == 0) line += std::string(140000 + random() % 999, 'L');
    log += line + ends[random() % std::size(ends)];
  }
  return log;
}

std::vector<CountedLog> AwkwardLogs() {
  std::string marked = MixedLog(3, 300000);
  marked[200000] = '\x1A';
  std::string long_line = "at 2400 " + std::string(300000, 'y') + " CHAT \r\n";
  long_line += MixedLog(4, 20000);
  return {
      {"mixed", MixedLog(1, 400000)},
      {"last line without a line end", MixedLog(2, 100000) + "last at 1200 line"},
      {"byte 26 inside", marked},
      {"byte 26 at a line start", MixedLog(5, 50000) + "\r\n\x1A at 1200 \r\nmore\r\n"},
      {"byte 26 inside a call line", MixedLog(8, 50000) + "\nX called at 18:0\x1A" "2:45 on 03-14-96\n"},
      {"byte 26 first", "\x1A at 1200 \r\n"},
      {"line longer than a piece", long_line},
      {"no line end at all", "at 1200  Door " + std::string(200000, 'z') + " CHAT "},
      {"shorter than the pieces", "a\r\n Door \rb\nc called at 18:02:45 on 03-14-96"},
      {"only line ends", "\r\n\r\r\n\n\r\n\n\r"},
      {"empty", ""},
  };
}

// The awkward places of `log`: right after CR, LF, CR LF and LF CR, between
// CR and its LF, on a byte 26, inside a long line, past the end.
std::vector<uint64_t> AwkwardPlaces(const std::string& log, std::mt19937& random) {
  std::vector<uint64_t> places;
  for (size_t at = 1; at < log.size() && places.size() < 300; ++at) {
    const bool after_end = log[at - 1] == '\r' || log[at - 1] == '\n';
    if (after_end || log[at] == '\x1A' || (at > 1 && log[at - 2] == '\r')) places.push_back(at);
  }
  places.push_back(log.size());
  places.push_back(log.size() + 1);
  for (int count = 0; count < 32; ++count) places.push_back(random() % (log.size() + 1));
  return places;
}

Counted CountWith(FileSystem& files, const std::string& path, const CountSetup& setup,
                  ShowProgress show, void* context) {
  Counted counted;
  const int fd = files.Open(path.c_str(), O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  counted.Result = CountLogInPieces(files, fd, 77, setup, counted.Figures, *counted.Series, show,
                                    context, counted.Stopped);
  files.Close(fd);
  return counted;
}

Expected ReferenceOf(const std::string& log) {
  Expected expected;
  expected.Figures = CountByTableWalk(log);
  CountCallsByLines(log, *expected.Series);
  return expected;
}

void ExpectCounted(const Counted& counted, const Expected& expected, const std::string& how) {
  ASSERT_TRUE(counted.Result.Ok()) << how;
  ASSERT_FALSE(counted.Stopped) << how;
  ASSERT_EQ(counted.Figures, expected.Figures) << how;
  ASSERT_TRUE(*counted.Series == *expected.Series) << how;
}

std::string Described(const CountSetup& setup, int round) {
  return std::to_string(setup.Threads) + " threads, pieces of " +
         std::to_string(setup.PieceBytes) + " after one of " +
         std::to_string(setup.FirstPieceBytes) + ", round " + std::to_string(round);
}

