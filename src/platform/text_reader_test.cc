#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "support/board_dir.h"

namespace {

enum class LineReading { Copied, Viewed, Peeked };
constexpr LineReading kEveryLineReading[] = {LineReading::Copied, LineReading::Viewed,
                                             LineReading::Peeked};

// Reads every line of `bytes` through ReadBoundedLine, ReadBoundedLineView,
// or as the counting loop does: from the buffered text, where the line end
// and the byte after it are there, else through ReadBoundedLineView.
std::vector<std::string> LinesOf(const std::string& bytes, size_t capacity,
                                 LineReading reading = LineReading::Copied) {
  BoardDir dir;
  dir.Write("f", bytes);
  TextReader reader;
  EXPECT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("f").c_str(), 0, reader).Ok());
  std::vector<std::string> lines;
  for (;;) {
    bool at_end = false;
    EXPECT_TRUE(AtTextEnd(reader, at_end).Ok());
    if (at_end) break;
    char text[300];
    if (reading == LineReading::Copied) {
      size_t length = 0;
      EXPECT_TRUE(ReadBoundedLine(reader, text, capacity, length).Ok());
      lines.emplace_back(text, length);
    } else {
      if (reading == LineReading::Peeked) {
        std::string_view buffered;
        EXPECT_TRUE(PeekBufferedText(reader, buffered).Ok());
        const size_t end = buffered.find_first_of("\r\n");
        if (end != std::string_view::npos && end + 1 < buffered.size()) {
          lines.emplace_back(buffered.substr(0, std::min(end, capacity)));
          SkipBufferedLine(reader, end);
          continue;
        }
      }
      std::string_view view;
      EXPECT_TRUE(ReadBoundedLineView(reader, text, capacity, view).Ok());
      lines.emplace_back(view);
    }
  }
  EXPECT_TRUE(CloseTextReader(reader).Ok());
  return lines;
}

struct ReadingCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Lines;
};

TEST(TextReader, FollowsTheBoardsReadingRules) {
  const std::string long_line(200, 'x');
  const ReadingCase cases[] = {
      {"empty file", "", {}},
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR alone ends a line", "one\rtwo\r", {"one", "two"}},
      {"LF alone ends a line", "one\ntwo\n", {"one", "two"}},
      {"LF CR is two line ends", "a\n\r\nb", {"a", "", "b"}},
      {"only one LF belongs to a CR", "a\r\n\nb\r\n", {"a", "", "b"}},
      {"a mix of line ends", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"last line without CR", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"byte 26 ends the file", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},
      {"byte 26 at the start", "\x1Aone\r\n", {}},
      {"byte 26 right after a line end", "one\r\n\x1A", {"one"}},
      {"bounded read keeps the first characters", "abcdefghij\r\nk\r\n", {"abcdef", "k"}},
      {"long line skipped whole", long_line + "\r\nnext", {"xxxxxx", "next"}},
      {"NUL bytes are characters", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  for (const ReadingCase& c : cases) {
    for (LineReading reading : kEveryLineReading) {
      EXPECT_EQ(LinesOf(c.Bytes, 6, reading), c.Lines)
          << c.Name << ", reading " << static_cast<int>(reading);
    }
  }
}

TEST(TextReader, FindsTheLineEndAtEveryOffset) {
  // Line lengths 0 to 140 put the CR at every place in and after the blocks
  // that the line-end search tests at once, and past where it hands over to
  // a plain search.
  std::string bytes;
  std::vector<std::string> expected;
  for (size_t length = 0; length <= 140; ++length) {
    expected.emplace_back(length, static_cast<char>('a' + length % 26));
    bytes += expected.back() + (length % 2 == 0 ? "\r\n" : "\r");
  }
  for (LineReading reading : kEveryLineReading) {
    EXPECT_EQ(LinesOf(bytes, 200, reading), expected) << static_cast<int>(reading);
  }
}

TEST(TextReader, LinesAcrossBufferBoundaries) {
  // A CR as the last byte of one buffer fill and its LF as the first of the next.
  std::string bytes(kReadBufferSize - 1, 'a');
  bytes += "\r\nnext\r\n";
  for (LineReading reading : kEveryLineReading) {
    EXPECT_EQ(LinesOf(bytes, 3, reading), (std::vector<std::string>{"aaa", "nex"}))
        << static_cast<int>(reading);
  }
}

TEST(TextReader, PeekShowsTheBufferedTextWithoutTakingIt) {
  BoardDir dir;
  dir.Write("f", "one\r\n\ntwo\rthree\x1A" "four\r\n");
  TextReader reader;
  ASSERT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("f").c_str(), 0, reader).Ok());
  std::string_view text;
  ASSERT_TRUE(PeekBufferedText(reader, text).Ok());
  EXPECT_EQ(text, "one\r\n\ntwo\rthree") << "the text stops at byte 26";
  ASSERT_TRUE(PeekBufferedText(reader, text).Ok());
  EXPECT_EQ(text, "one\r\n\ntwo\rthree") << "a peek takes nothing";
  SkipBufferedLine(reader, 3);
  ASSERT_TRUE(PeekBufferedText(reader, text).Ok());
  EXPECT_EQ(text, "\ntwo\rthree") << "the skip takes the CR and one LF";
  SkipBufferedLine(reader, 0);
  ASSERT_TRUE(PeekBufferedText(reader, text).Ok());
  EXPECT_EQ(text, "two\rthree") << "an LF alone ends a line";
  SkipBufferedLine(reader, 3);
  ASSERT_TRUE(PeekBufferedText(reader, text).Ok());
  EXPECT_EQ(text, "three") << "a CR alone ends a line";
  char line[8];
  size_t length = 0;
  ASSERT_TRUE(ReadBoundedLine(reader, line, sizeof line, length).Ok());
  ASSERT_TRUE(PeekBufferedText(reader, text).Ok());
  EXPECT_TRUE(text.empty()) << "nothing at the end of the text";
  EXPECT_TRUE(CloseTextReader(reader).Ok());
}

// What a read by blocks gives: the size of each block, the blocks joined,
// and the raw tail from a byte 26 on.
struct BlockRead {
  std::vector<size_t> Sizes;
  std::string Text;
  std::string Tail;
};

// Reads `bytes` as the stamp copies a log: after `first_lines` lines read,
// by blocks to the text's end, then the raw tail.
BlockRead BlocksOf(const std::string& bytes, int first_lines = 0) {
  BoardDir dir;
  dir.Write("f", bytes);
  TextReader reader;
  EXPECT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("f").c_str(), 0, reader).Ok());
  for (int line = 0; line < first_lines; ++line) {
    char text[8];
    size_t length = 0;
    EXPECT_TRUE(ReadBoundedLine(reader, text, sizeof text, length).Ok());
  }
  BlockRead read;
  for (;;) {
    std::string_view block;
    EXPECT_TRUE(NextTextBlock(reader, block).Ok());
    if (block.empty()) break;
    read.Sizes.push_back(block.size());
    read.Text += block;
  }
  for (;;) {
    std::string_view chunk;
    EXPECT_TRUE(NextRawTailChunk(reader, chunk).Ok());
    if (chunk.empty()) break;
    read.Tail += chunk;
  }
  EXPECT_TRUE(CloseTextReader(reader).Ok());
  return read;
}

TEST(TextReader, BlocksGiveTheTextAFillAtATime) {
  const size_t fill = kReadBufferSize;
  const std::string full(fill, 'a');
  const std::string tail_of_three(3 * fill / 2, 'z');
  struct BlockCase {
    const char* Name;
    std::string Bytes;
    std::vector<size_t> Sizes;
    size_t TextSize;  // the text is the first bytes; the tail all the others
  };
  const BlockCase cases[] = {
      {"empty file", "", {}, 0},
      {"short file", "one\r\ntwo", {8}, 8},
      {"exactly one fill", full, {fill}, fill},
      {"one fill and a byte", full + "\r", {fill, 1}, fill + 1},
      {"CR LF split by the fills", std::string(fill - 1, 'a') + "\r\nz", {fill, 2}, fill + 2},
      {"byte 26 first", "\x1Aone\r\n", {}, 0},
      {"byte 26 inside the first fill", "one\r\n\x1A" + tail_of_three, {5}, 5},
      {"byte 26 first in the second fill", full + "\x1A\x1A", {fill}, fill},
      {"byte 26 inside the second fill", full + "abc\x1A" + tail_of_three, {fill, 3}, fill + 3},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const BlockRead read = BlocksOf(c.Bytes);
    EXPECT_EQ(read.Sizes, c.Sizes);
    EXPECT_TRUE(read.Text == c.Bytes.substr(0, c.TextSize));
    EXPECT_TRUE(read.Tail == c.Bytes.substr(c.TextSize));
  }
  // After lines read one by one, the first block is the rest of the fill.
  const BlockRead rest = BlocksOf("one\r\ntwo\r\n" + full, 2);
  EXPECT_EQ(rest.Sizes, (std::vector<size_t>{fill - 10, 10}));
  EXPECT_TRUE(rest.Text == full);
}

TEST(TextReader, LinesOfEveryLengthAroundBufferEnds) {
  // Lines of every length up to 300, so that line ends fall on every offset
  // of the word-wise search and at and around the end of each buffer fill;
  // some end in CR alone.
  std::string bytes;
  std::vector<std::string> expected;
  for (size_t round = 0; bytes.size() < 3 * kReadBufferSize; ++round) {
    const size_t size = round % 301;
    std::string line(size, static_cast<char>('a' + round % 26));
    if (size > 5) line[size / 2] = '\t';
    bytes += line + (round % 7 == 0 ? "\r" : round % 5 == 0 ? "\n" : "\r\n");
    expected.push_back(line.substr(0, 80));
  }
  for (LineReading reading : kEveryLineReading) {
    const std::vector<std::string> lines = LinesOf(bytes, 80, reading);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t index = 0; index < lines.size(); ++index) {
      ASSERT_EQ(lines[index], expected[index]) << "line " << index;
    }
  }
  // A CR as the last byte of a fill or just before it, with and without its
  // LF, and with the end-of-file mark after it.
  const std::string kept(80, 'a');
  const struct {
    const char* Rest;
    std::vector<std::string> Lines;
  } edges[] = {
      {"\r\nnext\r\n", {kept, "next"}},
      {"\rnext\r\n", {kept, "next"}},
      {"\r\n\x1Anext\r\n", {kept}},
      {"\nnext\r\n", {kept, "next"}},
      {"\n\rnext\r\n", {kept, "", "next"}},
  };
  for (const auto& edge : edges) {
    for (size_t shift = 0; shift < 3; ++shift) {
      const std::string bytes_at_edge = std::string(kReadBufferSize - 1 - shift, 'a') + edge.Rest;
      EXPECT_EQ(LinesOf(bytes_at_edge, 80, LineReading::Viewed), edge.Lines) << shift;
      EXPECT_EQ(LinesOf(bytes_at_edge, 80, LineReading::Peeked), edge.Lines) << shift;
    }
  }
}

TEST(TextReader, ReadLineUpToStopsAtTheLineEnd) {
  BoardDir dir;
  dir.Write("f", "0123456789\r\nnext");
  TextReader reader;
  ASSERT_TRUE(OpenTextReader(RealFileSystem(), dir.PathOf("f").c_str(), 0, reader).Ok());
  char text[16];
  size_t length = 0;
  ASSERT_TRUE(ReadLineUpTo(reader, text, 4, length).Ok());
  EXPECT_EQ(std::string(text, length), "0123");
  ASSERT_TRUE(ReadLineUpTo(reader, text, 16, length).Ok());
  EXPECT_EQ(std::string(text, length), "456789");
  ASSERT_TRUE(ReadLineUpTo(reader, text, 16, length).Ok());
  EXPECT_EQ(length, 0u) << "the read does not pass the line end";
  EXPECT_TRUE(CloseTextReader(reader).Ok());
}

TEST(TextReader, ErrorsCarryTheirNumbers) {
  TextReader reader;
  EXPECT_EQ(OpenTextReader(RealFileSystem(), "/nonexistent-callsums/x", 0x10, reader).ErrorNumber, 3);
  BoardDir dir;
  EXPECT_EQ(OpenTextReader(RealFileSystem(), dir.PathOf("missing").c_str(), 0x10, reader).ErrorNumber, 2);
  const Status closed = CloseTextReader(reader);
  EXPECT_EQ(closed.ErrorNumber, 103);
  EXPECT_EQ(closed.Site, 0x12u);
  // A directory opens, but reading it fails: access denied.
  ASSERT_TRUE(OpenTextReader(RealFileSystem(), dir.Path.c_str(), 0x10, reader).Ok());
  bool at_end = false;
  const Status read = AtTextEnd(reader, at_end);
  EXPECT_EQ(read.ErrorNumber, 5);
  EXPECT_EQ(read.Site, 0x11u);
  EXPECT_TRUE(CloseTextReader(reader).Ok());
}

// A file that is not a plain one is read up to its bound: one that ends
// there reads whole, one that goes on fails at the site after the close's.
TEST(TextReader, ReadsAPipeNoFurtherThanItsBound) {
  constexpr uint64_t kBound = 1000;
  for (const size_t size : {size_t{0}, size_t{999}, size_t{1000}, size_t{1001}, size_t{5000}}) {
    for (const bool plain : {false, true}) {
      BoardDir dir;
      const std::string bytes(size, 'x');
      int fd = -1;
      if (plain) {
        dir.Write("f", bytes);
        fd = open(dir.PathOf("f").c_str(), O_RDONLY | O_CLOEXEC);
      } else {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], bytes.data(), size), static_cast<ssize_t>(size));
        close(ends[1]);
        fd = ends[0];
      }
      TextReader reader;
      AdoptTextReader(RealFileSystem(), fd, 0x10, reader);
      reader.DeviceBound = kBound;
      std::string got;
      Status status;
      for (;;) {
        std::string_view block;
        status = NextTextBlock(reader, block);
        if (!status.Ok() || block.empty()) break;
        got += block;
      }
      const bool past = !plain && size > kBound;
      const std::string what = (plain ? "plain file of " : "pipe of ") + std::to_string(size);
      EXPECT_EQ(status.Ok(), !past) << what;
      if (past) {
        EXPECT_EQ(status.ErrorNumber, kErrorDeviceFault) << what;
        EXPECT_EQ(status.Site, 0x14u) << what;
      }
      EXPECT_EQ(got.size(), past ? kBound : size) << what;
      EXPECT_TRUE(CloseTextReader(reader).Ok()) << what;
    }
  }
}

}  // namespace
