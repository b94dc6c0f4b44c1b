#include "log/stamp/log_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_dir.h"
#include "support/hooked_file_system.h"

namespace {

// The copy as the reading rules say it, line by line and independent of the
// reader: a line ends at CR LF, at CR alone or at LF alone, byte 26 ends the text,
// a last line without CR is still a line; each line goes out with CR LF, and
// the bytes from the first 26 on follow as they stand.
struct Copied {
  std::string Bytes;
  uint64_t Lines = 0;
};

Copied ReferenceCopy(std::string_view old_log) {
  const size_t mark = std::min(old_log.find('\x1A'), old_log.size());
  const std::string_view text = old_log.substr(0, mark);
  Copied copied;
  for (size_t at = 0; at < text.size(); ++copied.Lines) {
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    copied.Bytes += text.substr(at, end - at);
    copied.Bytes += "\r\n";
    at = end + 1;
    if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  copied.Bytes += old_log.substr(mark);
  return copied;
}

std::string WholeScreen(const Console& console) {
  std::string rows;
  for (int row = 1; row <= kScreenRows; ++row) rows += ScreenRowBytes(console, row) + "\n";
  return rows + std::to_string(CursorColumnInWindow(console)) + "," +
         std::to_string(CursorRowInWindow(console));
}

// The screen after `dots` dots, written one by one on a fresh console.
std::string ScreenWithDots(uint64_t dots) {
  static Console console;
  console = Console{};
  for (uint64_t dot = 0; dot < dots; ++dot) WriteText(console, ". ");
  return WholeScreen(console);
}

// Copies `old_log` through CopyLogText, reading it through `files`, and
// holds the result to the reference copy: the same bytes, the same lines,
// and one dot per 100 lines on the screen.
void ExpectCopiedByTheRules(const std::string& old_log, FileSystem& files) {
  BoardDir dir;
  dir.Write("old", old_log);
  TextReader source;
  TextWriter target;
  static Console console;
  console = Console{};
  ASSERT_TRUE(OpenTextReader(files, dir.PathOf("old").c_str(), 0, source).Ok());
  ASSERT_TRUE(CreateTextFile(RealFileSystem(), dir.PathOf("new"), 0, target).Ok());
  uint64_t lines = 0;
  ASSERT_TRUE(CopyLogText(source, target, console, lines).Ok());
  ASSERT_TRUE(CloseTextReader(source).Ok());
  ASSERT_TRUE(CloseTextWriter(target).Ok());

  const Copied expected = ReferenceCopy(old_log);
  const std::string copied = dir.Read("new");
  ASSERT_EQ(copied.size(), expected.Bytes.size());
  const auto differ = std::mismatch(copied.begin(), copied.end(), expected.Bytes.begin());
  ASSERT_TRUE(differ.first == copied.end())
      << "first difference at byte " << (differ.first - copied.begin());
  EXPECT_EQ(lines, expected.Lines);
  EXPECT_EQ(WholeScreen(console), ScreenWithDots(expected.Lines / 100));
}

constexpr size_t kFill = kReadBufferSize;

TEST(LogCopy, TheReferenceItselfFollowsTheRules) {
  // Written out by hand, so that the reference that the other tests trust
  // is held to the rules too; the copy must give the same.
  const std::string filled(kFill - 1, 'a');
  const struct {
    const char* Name;
    std::string Old;
    std::string New;
    uint64_t Lines;
  } cases[] = {
      {"empty", "", "", 0},
      {"only CRs", "\r\r\r", "\r\n\r\n\r\n", 3},
      {"only LFs", "\n\n", "\r\n\r\n", 2},
      {"LF CR", "\n\r", "\r\n\r\n", 2},
      {"LF ends", "a\nb\n", "a\r\nb\r\n", 2},
      {"a mix of CR LF, CR and LF", "a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd\r\n", 4},
      {"LF as the fill's last byte", filled + "\nb", filled + "\r\nb\r\n", 2},
      {"LF first in the next fill", std::string(kFill, 'a') + "\nb",
       std::string(kFill, 'a') + "\r\nb\r\n", 2},
      {"CR CR LF", "a\r\r\nb", "a\r\n\r\nb\r\n", 3},
      {"byte 26 only", "\x1A", "\x1A", 0},
      {"CR right before byte 26", "a\r\x1A\r", "a\r\n\x1A\r", 1},
      {"CR as the fill's last byte, LF after it", filled + "\r\nb", filled + "\r\nb\r\n", 2},
      {"CR as the fill's last byte, no LF", filled + "\rb", filled + "\r\nb\r\n", 2},
      {"CR as the fill's last byte and the file's", filled + "\r", filled + "\r\n", 1},
      {"CR as the fill's last byte, then byte 26", filled + "\r\x1A", filled + "\r\n\x1A", 1},
      {"byte 26 first in the next fill", filled + "b\x1A", filled + "b\r\n\x1A", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Copied reference = ReferenceCopy(c.Old);
    EXPECT_TRUE(reference.Bytes == c.New);
    EXPECT_EQ(reference.Lines, c.Lines);
    ExpectCopiedByTheRules(c.Old, RealFileSystem());
  }
}

TEST(LogCopy, LineEndsAtEveryOffsetAroundTheFillEnd) {
  // A CR, and an LF, at each place from a few bytes before the end of the
  // first fill to a few bytes into the next, followed by each thing that may
  // follow it.
  const std::string followers[] = {"\n", "\nnext\r\n", "x\r\n", "\r", "\r\n", "\x1Atail",
                                   "\n\x1A", "", "\n\r\n\r"};
  for (size_t place = kFill - 10; place <= kFill + 10; ++place) {
    for (const std::string& follower : followers) {
      SCOPED_TRACE("CR at " + std::to_string(place) + ", then " + std::to_string(follower.size()) +
                   " bytes");
      // Short lines up to the place, so that many line ends lie near it.
      std::string old_log;
      while (old_log.size() + 12 < place) old_log += "0123456789\r\n";
      old_log += std::string(place - old_log.size(), 'y');
      for (const char end : {'\r', '\n'}) {
        ExpectCopiedByTheRules(old_log + end + follower, RealFileSystem());
        ExpectCopiedByTheRules(std::string(place, 'z') + end + follower, RealFileSystem());
      }
    }
  }
}

TEST(LogCopy, OnlyCarriageReturnsAcrossTheFills) {
  for (const size_t size : {size_t{1}, size_t{2}, kFill - 1, kFill, kFill + 1, 2 * kFill + 3}) {
    SCOPED_TRACE(size);
    ExpectCopiedByTheRules(std::string(size, '\r'), RealFileSystem());
    ExpectCopiedByTheRules(std::string(size, '\r') + "\n", RealFileSystem());
    ExpectCopiedByTheRules(std::string(size, '\n'), RealFileSystem());
  }
}

TEST(LogCopy, LinesAllOfOneLength) {
  // Lines of 16 bytes put every CR at the same place of each 16 bytes, so
  // that one place counts them all; other lengths share them out.
  for (const size_t length : {2u, 4u, 8u, 15u, 16u, 17u, 32u}) {
    SCOPED_TRACE(length);
    const std::string line = std::string(length - 2, 'k') + "\r\n";
    std::string old_log;
    while (old_log.size() < 2 * kFill + 1000) old_log += line;
    ExpectCopiedByTheRules(old_log, RealFileSystem());
  }
}

// A log of random lines: CR LF ends, some CR alone, some LF alone, now and then a byte 26, and lines of every length up to more than
// two fills.
std::string RandomLog(std::mt19937& random) {
  std::uniform_int_distribution<int> percent(0, 99);
  const size_t size = std::uniform_int_distribution<size_t>(0, 3 * kFill)(random);
  const int bare_cr_share = percent(random) < 30 ? 0 : percent(random);
  const int bare_lf_share =
      percent(random) < 30 ? bare_cr_share : std::uniform_int_distribution<int>(bare_cr_share, 100)(random);
  const bool has_mark = percent(random) < 30;
  std::string log;
  while (log.size() < size) {
    const int pick = percent(random);
    size_t length = std::uniform_int_distribution<size_t>(0, 60)(random);
    if (pick < 3) length = std::uniform_int_distribution<size_t>(0, 2 * kFill + 100)(random);
    std::string line(length, static_cast<char>('a' + pick % 26));
    for (size_t at = 0; at < length; at += 1 + random() % 40) {
      if (percent(random) < 10) line[at] = '\n';
    }
    log += line;
    const int end = percent(random);
    log += end < bare_cr_share ? "\r" : end < bare_lf_share ? "\n" : "\r\n";
    if (has_mark && percent(random) == 0) log += '\x1A';
  }
  if (percent(random) < 50 && !log.empty()) log.pop_back();  // maybe no line end at the end
  return log;
}

TEST(LogCopy, MatchesTheReadingRulesOnRandomLogs) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string old_log = RandomLog(random);
    ExpectCopiedByTheRules(old_log, RealFileSystem());
    // The same log read in pieces of random length, long and short.
    HookedFileSystem chopped = ChoppedReads(static_cast<uint32_t>(round), round % 2 == 0 ? 64 : kFill);
    ExpectCopiedByTheRules(old_log, chopped);
  }
}

TEST(LogCopy, MatchesTheReadingRulesOnRandomBytes) {
  // Nothing but CR, LF, byte 26 and one letter, in any order, read in short
  // pieces: every kind of line end at every block end.
  std::mt19937 random(7);
  const char alphabet[] = {'\r', '\n', 'q', '\r', '\n', '\r', 'q', '\x1A'};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string old_log(random() % 2000, ' ');
    const size_t letters = round % 3 == 0 ? sizeof alphabet : sizeof alphabet - 1;
    for (char& byte : old_log) byte = alphabet[random() % letters];
    HookedFileSystem chopped = ChoppedReads(static_cast<uint32_t>(round), 1 + round % 17);
    ExpectCopiedByTheRules(old_log, chopped);
  }
}

}  // namespace
