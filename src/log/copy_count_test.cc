#include "log/copy_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "log/count/keyword_rules.h"
#include "platform/file_system.h"
#include "support/reference_count.h"

namespace {

// A copy's text: lines ended by CR LF, of keywords at every place about the
// 80 characters the count looks at, calls about the 255 bytes it looks at,
// and now and then a line longer than the slots.
std::string RandomCopiedText(std::mt19937& random, size_t size) {
  std::string text;
  while (text.size() < size) {
    std::string line(random() % 100, ' ');
    const int kind = static_cast<int>(random() % 8);
    if (kind == 0) line.assign(70 * 1024 + random() % 4096, 'x');
    const bool long_line = kind == 0;
    const std::string_view keyword = KeywordRules[random() % kKeywordRuleCount].Keyword;
    line.insert(random() % (line.size() + 1), keyword);
    if (kind < 3) {
      const std::string call = "Jenny Lake called at 18:02:45 on 03-1" +
                               std::to_string(random() % 10) + "-96";
      if (kind == 1) line.resize(std::max<size_t>(line.size(), 300), ' ');
      line.insert(kind == 1 || long_line ? 170 + random() % 70 : random() % (line.size() + 1),
                  call);
    }
    text += line + "\r\n";
  }
  // Now and then a last line without its end.
  if (random() % 2 == 0) text += "Connected at 2400 baud";
  return text;
}

// The count fed in pieces of every size, slots of 64 KiB, on 1 to 4 threads,
// against the table walk over the same text.
TEST(CopyCount, CountsAsTheTableWalkHoweverTheTextIsFed) {
  std::mt19937 random(2603);
  for (int trial = 0; trial < 12; ++trial) {
    const std::string text = RandomCopiedText(random, 200 * 1024 + random() % (400 * 1024));
    const int threads = 1 + trial % kMaxCopyCountThreads;
    SCOPED_TRACE("trial " + std::to_string(trial) + ", threads " + std::to_string(threads));
    static CopyCount count;
    ASSERT_TRUE(StartCopyCount(count, RealFileSystem(), -1, threads, 0));
    const size_t most = trial % 3 == 0 ? 7 : trial % 3 == 1 ? 5000 : 200 * 1024;
    for (size_t at = 0; at < text.size();) {
      const size_t piece = std::min<size_t>(text.size() - at, 1 + random() % most);
      FeedCopyCount(count, std::string_view(text).substr(at, piece));
      at += piece;
    }
    EndCopyCount(count);
    Tally tally;
    auto series = std::make_unique<CallSeries>();
    TakeCopyCount(count, tally, *series);
    EXPECT_TRUE(tally == CountByTableWalk(text));
    auto expected = std::make_unique<CallSeries>();
    CountCallsByLines(text, *expected);
    EXPECT_TRUE(*series == *expected);
  }
}

// A copy that fails or is stopped ends the count at once and keeps nothing.
TEST(CopyCount, ADroppedCountLeavesNothingRunning) {
  static CopyCount count;
  for (const int threads : {1, 4}) {
    ASSERT_TRUE(StartCopyCount(count, RealFileSystem(), -1, threads, 1 << 20));
    const std::string line = "Connected at 2400 baud\r\n";
    for (int n = 0; n < 40000; ++n) FeedCopyCount(count, line);
    DropCopyCount(count);
    EXPECT_EQ(count.Running, 0);
    EXPECT_EQ(count.Memory, nullptr);
  }
}

}  // namespace
