// libFuzzer target: the text reader against a plain split of the same bytes.
// The input's first four bytes choose how it is read, the rest is the file:
//   0: bytes per read from the file (0 for a whole buffer); small reads put
//      buffer ends at every place in a short input
//   1: the bound of the bounded reads
//   2: the limit of ReadLineUpTo
//   3: which way of reading the mixed pass starts with (bounded, viewed,
//      up to a limit then the rest, or from the peeked buffer)
// Build with -DCALLSUMS_FUZZ=ON and clang; run as
//   build-fuzz/text_reader_fuzz fuzz/corpus/text_reader

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/fuzz_file_system.h"
#include "platform/text_reader.h"

namespace {

constexpr size_t kHeaderSize = 4;
constexpr char kFileName[] = "input";

void Check(bool holds, const char* what) {
  if (holds) return;
  fprintf(stderr, "text reader: %s\n", what);
  abort();
}

void CheckOk(const Status& status, const char* what) { Check(status.Ok(), what); }

// The file as the board's rules read it, by the plainest means: the text ends
// at the first byte 26; a line ends at CR LF, CR or LF.
struct Reference {
  std::vector<std::string_view> Lines;
  std::string_view Tail;  // from the first byte 26 on
};

Reference SplitByHand(std::string_view bytes) {
  Reference reference;
  size_t text_size = 0;
  while (text_size < bytes.size() && bytes[text_size] != kEndOfFileMark) ++text_size;
  reference.Tail = bytes.substr(text_size);
  size_t start = 0;
  while (start < text_size) {
    size_t end = start;
    while (end < text_size && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    reference.Lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
    if (end < text_size && bytes[end] == '\r' && start < text_size && bytes[start] == '\n') {
      ++start;
    }
  }
  return reference;
}

enum class Way { Bounded, Viewed, UpToThenRest, Peeked };
constexpr int kWayCount = 4;

struct Reading {
  FuzzFileSystem Files;
  size_t Bound = 0;
  size_t Limit = 0;
  // Each read gets a buffer of just its size, so that the sanitizer sees a
  // byte written past it.
  std::unique_ptr<char[]> Bounded;  // `Bound` bytes
  std::unique_ptr<char[]> UpTo;     // `Limit` bytes
  std::string Spare;                // room for a whole line, whatever its length
};

void CheckLine(std::string_view got, std::string_view expected, const char* what) {
  Check(got.find('\r') == std::string_view::npos, "a line holds a CR");
  Check(got.find(kEndOfFileMark) == std::string_view::npos, "a line passes a byte 26");
  Check(got == expected, what);
}

void ReadLine(TextReader& reader, Reading& reading, Way way, std::string_view line) {
  const std::string_view kept = line.substr(0, reading.Bound);
  char* bounded = reading.Bounded.get();
  char* up_to = reading.UpTo.get();
  switch (way) {
    case Way::Bounded: {
      size_t length = 0;
      CheckOk(ReadBoundedLine(reader, bounded, reading.Bound, length), "bounded read failed");
      Check(length <= reading.Bound, "bounded read longer than its bound");
      CheckLine({bounded, length}, kept, "bounded read differs from the line's first bytes");
      return;
    }
    case Way::Viewed: {
      std::string_view text;
      CheckOk(ReadBoundedLineView(reader, bounded, reading.Bound, text), "viewed read failed");
      Check(text.size() <= reading.Bound, "viewed read longer than its bound");
      CheckLine(text, kept, "viewed read differs from the line's first bytes");
      return;
    }
    case Way::Peeked: {
      // As the counting loop reads: from the buffered text where the line
      // end and the byte after it lie there, else through the viewed read.
      std::string_view buffered;
      CheckOk(PeekBufferedText(reader, buffered), "peek failed");
      const size_t end = buffered.find_first_of("\r\n");
      if (end != std::string_view::npos && end + 1 < buffered.size()) {
        CheckLine(buffered.substr(0, std::min(end, reading.Bound)), kept,
                  "peeked line differs from the line's first bytes");
        SkipBufferedLine(reader, end);
        return;
      }
      std::string_view text;
      CheckOk(ReadBoundedLineView(reader, bounded, reading.Bound, text), "viewed read failed");
      CheckLine(text, kept, "viewed read after a peek differs from the line's first bytes");
      return;
    }
    case Way::UpToThenRest: {
      size_t length = 0;
      CheckOk(ReadLineUpTo(reader, up_to, reading.Limit, length), "read up to failed");
      CheckLine({up_to, length}, line.substr(0, reading.Limit), "read up to differs");
      if (length < reading.Limit) {
        // It stopped at the line end: that end is still there to stop it again.
        size_t again = 0;
        CheckOk(ReadLineUpTo(reader, up_to, reading.Limit, again), "read up to failed");
        Check(again == 0, "read up to went past the line end");
      }
      size_t rest = 0;
      char* spare = reading.Spare.data();
      CheckOk(ReadBoundedLine(reader, spare, reading.Spare.size(), rest), "rest read failed");
      CheckLine({spare, rest}, line.substr(length), "read up to lost or took a line end");
      return;
    }
  }
}

// At the end of the text every read gives nothing, and the raw tail follows.
void CheckEnd(TextReader& reader, Reading& reading, std::string_view tail) {
  bool at_end = false;
  CheckOk(AtTextEnd(reader, at_end), "end test failed");
  Check(at_end, "text left after the last line");
  size_t length = 1;
  CheckOk(ReadBoundedLine(reader, reading.Bounded.get(), reading.Bound, length), "read failed");
  Check(length == 0, "a read at the end gave text");
  CheckOk(ReadLineUpTo(reader, reading.UpTo.get(), reading.Limit, length), "read failed");
  Check(length == 0, "a read up to at the end gave text");
  std::string raw;
  for (;;) {
    std::string_view chunk;
    CheckOk(NextRawTailChunk(reader, chunk), "tail read failed");
    if (chunk.empty()) break;
    raw += chunk;
  }
  Check(raw == tail, "the raw tail differs from the bytes from the first 26 on");
}

// Reads the whole file line by line, line `i` in the way `first_way + i`
// (or always the same way when `mixed` is false).
void ReadAll(Reading& reading, const Reference& reference, int first_way, bool mixed) {
  TextReader reader;
  CheckOk(OpenTextReader(reading.Files, kFileName, 0, reader), "open failed");
  for (size_t i = 0; i < reference.Lines.size(); ++i) {
    bool at_end = true;
    CheckOk(AtTextEnd(reader, at_end), "end test failed");
    Check(!at_end, "text ended before its last line");
    CheckOk(AtTextEnd(reader, at_end), "end test failed");
    Check(!at_end, "an end test consumed text");
    const int way = mixed ? static_cast<int>((first_way + i) % kWayCount) : first_way;
    ReadLine(reader, reading, static_cast<Way>(way), reference.Lines[i]);
  }
  CheckEnd(reader, reading, reference.Tail);
  CheckOk(CloseTextReader(reader), "close failed");
  Check(CloseTextReader(reader).ErrorNumber == kErrorFileNotOpen, "second close not error 103");
}

// Reads the whole text a buffer fill at a time: the blocks make up the text.
void ReadAllBlocks(Reading& reading, std::string_view bytes, const Reference& reference) {
  TextReader reader;
  CheckOk(OpenTextReader(reading.Files, kFileName, 0, reader), "open failed");
  std::string text;
  for (;;) {
    std::string_view block;
    CheckOk(NextTextBlock(reader, block), "block read failed");
    if (block.empty()) break;
    text += block;
  }
  Check(text == bytes.substr(0, bytes.find(kEndOfFileMark)), "blocks do not make up the text");
  CheckEnd(reader, reading, reference.Tail);
  CheckOk(CloseTextReader(reader), "close failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + kHeaderSize,
                               size - kHeaderSize);
  Reading reading;
  reading.Files.Name = kFileName;
  reading.Files.Bytes = bytes;
  reading.Files.ReadSize = data[0];
  reading.Bound = data[1];
  reading.Limit = data[2];
  reading.Bounded = std::make_unique<char[]>(reading.Bound);
  reading.UpTo = std::make_unique<char[]>(reading.Limit);
  reading.Spare.assign(bytes.size() + 1, '\0');
  const Reference reference = SplitByHand(bytes);
  for (int way = 0; way < kWayCount; ++way) ReadAll(reading, reference, way, false);
  ReadAll(reading, reference, data[3] % kWayCount, true);
  ReadAllBlocks(reading, bytes, reference);
  return 0;
}
