#include "log/stamp/log_copy.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/signals.h"

namespace {

constexpr uint64_t kLinesPerDot = 100;

// Sixteen bytes as one value, for GCC and Clang to test with SIMD
// instructions where the machine has them and with plain ones elsewhere. A
// comparison gives -1 in each byte where it holds, 0 elsewhere.
using Bytes16 [[gnu::vector_size(16)]] = int8_t;
constexpr size_t kLanes = 16;
static_assert(sizeof(Bytes16) == kLanes);
// Each lane counts at most this many CRs before the lanes are added up.
constexpr size_t kStepsPerTally = 127;

Bytes16 Load16(const char* from) {
  Bytes16 bytes;
  memcpy(&bytes, from, sizeof bytes);
  return bytes;
}

// Writes text bytes to the new log, and to its tap where it has one.
Status PutText(LiveCopy& copy, std::string_view text) {
  const Status status = WriteBytes(*copy.Target, text);
  if (status.Ok() && copy.Tap.Take != nullptr) copy.Tap.Take(copy.Tap.Context, text);
  return status;
}

// The line ends in a block, whether one of them is not a CR LF (a CR before
// the block's last byte without its LF, or an LF after the block's first
// byte without its CR), and where its first byte 26 is, which ends the text.
struct LineEndScan {
  uint64_t Returns = 0;
  bool Bare = false;
  size_t MarkAt = std::string_view::npos;
};

bool AnyLane(Bytes16 lanes) {
  uint64_t halves[2];
  memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Log lines mostly end in CR LF, and for them the block is only counted:
// sixteen bytes at a time, each CR checked against the byte after it and
// each byte after it, if an LF, against the CR, and each byte against 26, in
// one pass. A block with a byte 26 is scanned no further than the stretch
// that holds it: its line ends are those of the text before it, scanned again.
LineEndScan ScanLineEnds(std::string_view block) {
  const char* from = block.data();
  const size_t size = block.size();
  const Bytes16 returns = Bytes16{} + '\r';
  const Bytes16 feeds = Bytes16{} + '\n';
  const Bytes16 marks = Bytes16{} + kEndOfFileMark;
  LineEndScan scan;
  Bytes16 bare{};
  size_t offset = 0;
  // The byte after the last lane is loaded too, so one byte stays for the loop below.
  while (offset + kLanes < size) {
    const size_t stretch = offset;
    const size_t steps = std::min((size - 1 - offset) / kLanes, kStepsPerTally);
    Bytes16 counts{};
    Bytes16 marked{};
    for (size_t step = 0; step < steps; ++step, offset += kLanes) {
      const Bytes16 bytes = Load16(from + offset);
      const Bytes16 is_return = bytes == returns;
      const Bytes16 next_is_feed = Load16(from + offset + 1) == feeds;
      counts -= is_return;
      bare |= is_return ^ next_is_feed;
      marked |= bytes == marks;
    }
    if (AnyLane(marked)) {
      scan.MarkAt = static_cast<size_t>(
          static_cast<const char*>(memchr(from + stretch, kEndOfFileMark, offset - stretch)) -
          from);
      return scan;
    }
    for (size_t lane = 0; lane < kLanes; ++lane) scan.Returns += static_cast<uint8_t>(counts[lane]);
  }
  for (size_t lane = 0; lane < kLanes; ++lane) scan.Bare |= bare[lane] != 0;
  for (; offset < size; ++offset) {
    if (from[offset] == kEndOfFileMark) {
      scan.MarkAt = offset;
      return scan;
    }
    if (from[offset] == '\n' && offset > 0 && from[offset - 1] != '\r') scan.Bare = true;
    if (from[offset] != '\r') continue;
    ++scan.Returns;
    if (offset + 1 < size && from[offset + 1] != '\n') scan.Bare = true;
  }
  return scan;
}

// Writes a block in which some line end is not a CR LF, run by run, each line
// ended by CR LF. `own_feed` says whether an LF first in the block belongs to
// the CR that ended the last one.
Status CopyMendingEnds(LiveCopy& copy, std::string_view block, bool own_feed) {
  size_t run_start = 0;
  for (size_t at = block.find_first_of("\r\n"); at != std::string_view::npos;
       at = block.find_first_of("\r\n", at + 1)) {
    if (block[at] == '\r') {
      ++copy.Lines;
      if (at + 1 == block.size() || block[at + 1] == '\n') continue;
      if (Status status = PutText(copy, block.substr(run_start, at + 1 - run_start));
          !status.Ok()) {
        return status;
      }
      if (Status status = PutText(copy, "\n"); !status.Ok()) return status;
      run_start = at + 1;
      continue;
    }
    if (at > 0 ? block[at - 1] == '\r' : own_feed) {
      if (at == 0) run_start = 1;  // its CR LF went out with the last block
      continue;
    }
    // An LF alone ends a line too: it goes out after a CR.
    ++copy.Lines;
    if (Status status = PutText(copy, block.substr(run_start, at - run_start));
        !status.Ok()) {
      return status;
    }
    if (Status status = PutText(copy, "\r"); !status.Ok()) return status;
    run_start = at;
  }
  return PutText(copy, block.substr(run_start));
}

// Writes a non-empty block. A CR in its last byte goes out with its LF at
// once, so that the line is whole in the new log; an LF that follows it
// first in the next block is then passed over.
Status CopyBlock(LiveCopy& copy, std::string_view block, const LineEndScan& scan) {
  const bool own_feed = copy.State == LineState::AfterCr;
  const char last = block.back();
  copy.State = last == '\r' ? LineState::AfterCr
               : last == '\n' ? LineState::Fresh
                              : LineState::Open;
  Status status;
  if (scan.Bare || block.front() == '\n') {
    status = CopyMendingEnds(copy, block, own_feed);
  } else {
    copy.Lines += scan.Returns;
    status = PutText(copy, block);
  }
  if (status.Ok() && last == '\r') status = PutText(copy, "\n");
  return status;
}

// The text's end: the CR LF of a last line that has no line end.
Status FinishText(LiveCopy& copy) {
  if (copy.State != LineState::Open) return Success();
  ++copy.Lines;
  return PutText(copy, "\r\n");
}

void ShowDots(Console& console, uint64_t lines_before, uint64_t lines_after) {
  for (uint64_t dots = lines_after / kLinesPerDot - lines_before / kLinesPerDot; dots > 0;
       --dots) {
    WriteText(console, ". ");
  }
}

// The text's blocks up to the source's end or its byte 26; `ended` set
// when the text left is used up, not a step's limit reached.
Status CopyTextBlocks(LiveCopy& copy, Console* console, bool& ended) {
  ended = false;
  for (;;) {
    if (StopRequested()) return StoppedStatus();
    std::string_view block;
    if (copy.StepLimit == 0) {
      if (Status status = NextTextBlock(*copy.Source, block); !status.Ok()) return status;
    } else {
      if (Status status = PeekBufferedText(*copy.Source, block); !status.Ok()) return status;
      block = block.substr(0, copy.StepLimit);
      copy.Source->Start += block.size();
    }
    if (block.empty()) break;
    LineEndScan scan = ScanLineEnds(block);
    if (scan.MarkAt != std::string_view::npos) {
      TextReader& source = *copy.Source;
      EndTextAt(source, static_cast<size_t>(block.data() - source.Buffer.get()) + scan.MarkAt);
      block = block.substr(0, scan.MarkAt);
      scan = ScanLineEnds(block);
    }
    const uint64_t lines_before = copy.Lines;
    if (!block.empty()) {
      if (Status status = CopyBlock(copy, block, scan); !status.Ok()) return status;
    }
    if (console != nullptr) ShowDots(*console, lines_before, copy.Lines);
    if (copy.StepLimit != 0) return Success();
  }
  ended = true;
  return Success();
}

// The text up to the source's end, or up to its byte 26, which ends the
// text for good. The blocks' scan finds the byte 26 too: each byte is
// looked at once.
Status CopyText(LiveCopy& copy, Console* console) {
  ReadOnPastEnd(*copy.Source);
  LeaveMarkToCaller(*copy.Source, true);
  bool ended = false;
  const Status status = CopyTextBlocks(copy, console, ended);
  LeaveMarkToCaller(*copy.Source, false);
  if (!status.Ok() || !ended || !copy.Source->MarkFound) return status;
  copy.TextEnded = true;
  return FinishText(copy);
}

}  // namespace

Status CopyWhatIsThere(LiveCopy& copy, Console* console) {
  if (!copy.TextEnded) {
    if (Status status = CopyText(copy, console); !status.Ok()) return status;
    if (!copy.TextEnded) return Success();
  }
  for (;;) {
    if (StopRequested()) return StoppedStatus();
    std::string_view chunk;
    if (Status status = NextRawTailChunk(*copy.Source, chunk); !status.Ok()) return status;
    if (chunk.empty()) return Success();
    if (Status status = WriteBytes(*copy.Target, chunk); !status.Ok()) return status;
  }
}

Status EndLastLine(LiveCopy& copy) {
  if (copy.TextEnded || copy.State != LineState::Open) return Success();
  const Status status = FinishText(copy);
  if (status.Ok()) copy.State = LineState::Fresh;
  return status;
}

uint64_t BytesCopied(const LiveCopy& copy) {
  const TextReader& source = *copy.Source;
  return source.BufferOffset + (copy.TextEnded ? source.RawStop : source.Start);
}

Status CopyLogText(TextReader& source, TextWriter& target, Console& console, uint64_t& lines) {
  LiveCopy copy{&source, &target};
  Status status = CopyWhatIsThere(copy, &console);
  if (status.Ok()) {
    const uint64_t lines_before = copy.Lines;
    status = EndLastLine(copy);
    ShowDots(console, lines_before, copy.Lines);
  }
  lines = copy.Lines;
  return status;
}
