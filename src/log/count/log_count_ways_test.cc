// The count by each way it has: every marking way this processor has,
// forced in turn, the log read and the log mapped, on 1, 2, 3 and 16
// threads; and a mapped log that shrinks or grows while it is counted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "log/count/keyword_matcher.h"
#include "log/count/keyword_rules.h"
#include "log/count/log_count.h"
#include "support/board_dir.h"
#include "support/count_logs.h"
#include "support/reference_count.h"

namespace {

struct WayCase {
  MatcherKind Kind;
  LogAccess Access;
};

std::string NameOf(const WayCase& way) {
  static const char* const kinds[] = {"portable", "SSSE3", "AVX2"};
  return std::string(kinds[static_cast<int>(way.Kind)]) +
         (way.Access == LogAccess::Map ? ", mapped" : ", read");
}

TEST(LogCountWays, EveryWayCountsTheAwkwardLogsAsTheReferenceDoes) {
  std::mt19937 random(27);
  for (const CountedLog& log : AwkwardLogs()) {
    SCOPED_TRACE(log.Name);
    BoardDir dir;
    dir.Write("callers.log", log.Bytes);
    const Expected expected = ReferenceOf(log.Bytes);
    for (const MatcherKind kind : {MatcherKind::Portable, MatcherKind::Ssse3, MatcherKind::Avx2}) {
      if (!MatcherAvailable(kind)) continue;
      ForceMatcherKind(kind);
      for (const LogAccess access : {LogAccess::Read, LogAccess::Map}) {
        for (const int threads : {1, 2, 3, 16}) {
          CountSetup setup{threads, 4096 + random() % 70000, 1 + random() % 5000};
          setup.Access = access;
          ExpectCounted(CountWith(RealFileSystem(), dir.PathOf("callers.log"), setup), expected,
                        NameOf({kind, access}) + ", " + Described(setup, 0));
        }
      }
    }
    UseFastestMatcherKind();
  }
}

// Lines whose figures tell how many were counted: line n holds the
// keyword of rule n % 40 and a call on day n % 300, all of one length.
std::string NumberedLog(size_t lines, size_t& line_bytes) {
  std::string log;
  for (size_t line = 0; line < lines; ++line) {
    char date[16];
    snprintf(date, sizeof date, "%02zu-%02zu-96", 1 + line % 12, 1 + line % 28);
    std::string text = std::string(KeywordRules[line % kKeywordRuleCount].Keyword) +
                       " X called at 18:02:45 on " + date;
    text.resize(60, '.');
    log += text + "\r\n";
  }
  line_bytes = 62;
  return log;
}

struct Change {
  const char* Name = "";
  int Fd = -1;
  bool Done = false;
  off_t TruncateTo = -1;  // or -1: appends instead
  std::string Appended;
};

// On the first progress shown, while the threads count: the change.
void ChangeOnce(void* context, int64_t) {
  Change& change = *static_cast<Change*>(context);
  if (change.Done) return;
  change.Done = true;
  if (change.TruncateTo >= 0) {
    EXPECT_EQ(ftruncate(change.Fd, change.TruncateTo), 0);
  } else {
    EXPECT_EQ(write(change.Fd, change.Appended.data(), change.Appended.size()),
              static_cast<ssize_t>(change.Appended.size()));
  }
}

// A node appends, a sysop truncates: never a crash, and the figures of a
// whole prefix of the lines.
TEST(LogCountWays, AMappedLogThatShrinksOrGrowsGivesTheFiguresOfAPrefix) {
  size_t line_bytes = 0;
  const std::string log = NumberedLog(200000, line_bytes);
  int changed_while_counted = 0;
  for (const int threads : {1, 3, 16}) {
    for (const off_t cut : {off_t{0}, off_t{62 * 1000}, off_t{62 * 300000}, off_t{-1}}) {
      BoardDir dir;
      dir.Write("callers.log", log);
      Change change;
      change.Name = cut < 0 ? "grows" : "shrinks";
      change.Fd = open(dir.PathOf("callers.log").c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(change.Fd, 0);
      change.TruncateTo = cut;
      change.Appended = std::string(1000, 'x') + " at 1200 \r\n";
      CountSetup setup{threads, 1 << 20, 0};
      setup.Access = LogAccess::Map;
      const Counted counted =
          CountWith(RealFileSystem(), dir.PathOf("callers.log"), setup, ChangeOnce, &change);
      close(change.Fd);
      changed_while_counted += change.Done ? 1 : 0;
      SCOPED_TRACE(std::string(change.Name) + ", " + std::to_string(threads) + " threads");
      ASSERT_TRUE(counted.Result.Ok());
      const auto lines = static_cast<size_t>(counted.Figures.LinesRead);
      ASSERT_LE(lines, log.size() / line_bytes);
      ExpectCounted(counted, ReferenceOf(log.substr(0, lines * line_bytes)), "a prefix");
    }
  }
  // The progress is shown only while the threads count: some change came then.
  EXPECT_GT(changed_while_counted, 0);
}

}  // namespace
