#include "log/log_copy.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace {

constexpr uint64_t kLinesPerDot = 100;

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7Fu;

uint64_t LoadWord(const char* from) {
  uint64_t word;
  memcpy(&word, from, sizeof word);
  return word;
}

// The high bit of every byte of `word` that equals `byte`, and no other bit.
// Each byte is tested on its own, so no carry marks a neighbour.
uint64_t BytesEqualTo(uint64_t word, char byte) {
  const uint64_t x = word ^ (kOnes * static_cast<uint8_t>(byte));
  return ~(((x & kLowSevenBits) + kLowSevenBits) | x | kLowSevenBits);
}

// Offset of the first CR in the `size` bytes at `from` that the next byte
// shows to lack its LF, or `size` when there is none; a CR in the last byte
// is left to the caller, which alone knows what follows. Adds the CRs up to
// that offset (the one found included) to `line_ends`. Words of eight bytes
// are tested at once: log lines mostly end in CR LF, and then only the CRs
// are counted.
size_t FirstBareCarriageReturn(const char* from, size_t size, uint64_t& line_ends) {
  size_t offset = 0;
  for (; offset + sizeof(uint64_t) < size; offset += sizeof(uint64_t)) {
    const uint64_t returns = BytesEqualTo(LoadWord(from + offset), '\r');
    if (returns == 0) continue;
    // The word one byte on holds, at each CR's place, the byte after it.
    const uint64_t feeds = BytesEqualTo(LoadWord(from + offset + 1), '\n');
    if ((returns & ~feeds) == 0) {
      line_ends += static_cast<uint64_t>(std::popcount(returns));
      continue;
    }
    break;  // the byte loop below finds it and counts the CRs before it
  }
  for (; offset < size; ++offset) {
    if (from[offset] != '\r') continue;
    ++line_ends;
    if (offset + 1 < size && from[offset + 1] != '\n') return offset;
  }
  return size;
}

// Where the copy stands between two blocks.
enum class LineState {
  Fresh,    // at the start of a line
  Open,     // inside a line that has bytes
  AfterCr,  // right after a CR whose LF, if any, is still to come
};

struct BlockCopy {
  TextWriter& Target;
  uint64_t& Lines;
  LineState State = LineState::Fresh;
};

LineState StateAfter(std::string_view block, LineState before) {
  const size_t size = block.size();
  if (block[size - 1] == '\r') return LineState::AfterCr;
  if (block[size - 1] != '\n') return LineState::Open;
  const bool after_cr = size >= 2 ? block[size - 2] == '\r' : before == LineState::AfterCr;
  return after_cr ? LineState::Fresh : LineState::Open;
}

// Writes a non-empty block: its runs of bytes as they stand, with an LF
// after every CR that has none.
Status CopyBlock(BlockCopy& copy, std::string_view block) {
  if (copy.State == LineState::AfterCr && block.front() != '\n') {
    if (Status status = WriteBytes(copy.Target, "\n"); !status.Ok()) return status;
  }
  size_t run_start = 0;
  for (;;) {
    const std::string_view rest = block.substr(run_start);
    const size_t bare = FirstBareCarriageReturn(rest.data(), rest.size(), copy.Lines);
    if (bare == rest.size()) break;
    if (Status status = WriteBytes(copy.Target, rest.substr(0, bare + 1)); !status.Ok()) {
      return status;
    }
    if (Status status = WriteBytes(copy.Target, "\n"); !status.Ok()) return status;
    run_start += bare + 1;
  }
  copy.State = StateAfter(block, copy.State);
  return WriteBytes(copy.Target, block.substr(run_start));
}

// The text's end: the LF that its last CR lacks, or the CR LF of a last line without CR.
Status FinishText(BlockCopy& copy) {
  if (copy.State == LineState::AfterCr) return WriteBytes(copy.Target, "\n");
  if (copy.State == LineState::Fresh) return Success();
  ++copy.Lines;
  return WriteBytes(copy.Target, "\r\n");
}

void ShowDots(Console& console, uint64_t lines_before, uint64_t lines_after) {
  for (uint64_t dots = lines_after / kLinesPerDot - lines_before / kLinesPerDot; dots > 0;
       --dots) {
    WriteText(console, ". ");
  }
}

Status CopyText(TextReader& source, BlockCopy& copy, Console& console) {
  for (;;) {
    std::string_view block;
    if (Status status = NextTextBlock(source, block); !status.Ok()) return status;
    const uint64_t lines_before = copy.Lines;
    const Status status = block.empty() ? FinishText(copy) : CopyBlock(copy, block);
    if (!status.Ok()) return status;
    ShowDots(console, lines_before, copy.Lines);
    if (block.empty()) return Success();
  }
}

}  // namespace

Status CopyLogText(TextReader& source, TextWriter& target, Console& console, uint64_t& lines) {
  lines = 0;
  BlockCopy copy{target, lines};
  if (Status status = CopyText(source, copy, console); !status.Ok()) return status;
  for (;;) {
    std::string_view chunk;
    if (Status status = NextRawTailChunk(source, chunk); !status.Ok()) return status;
    if (chunk.empty()) return Success();
    if (Status status = WriteBytes(target, chunk); !status.Ok()) return status;
  }
}
