#pragma once

// What every marking way shares: the bits of one block of 64 bytes, and how
// a block's marks are made from its own bits and the next block's. A header
// so that it inlines into each way's loop, compiled there for its
// processor.

#include <cstddef>
#include <cstdint>

#include "log/count/piece_marks.h"

namespace piece_marks {

struct BlockBits {
  uint64_t LineEnds = 0;
  uint64_t LineFeeds = 0;
  uint64_t Ds = 0;
  uint64_t Ts = 0;
  uint64_t Ls = 0;
  uint64_t Keys = 0;
};

// Each block is looked at once: its candidates are finished once the next
// block's bits are known, for a CR's LF and a call's 't' may lie there.
template <typename Way>
[[gnu::always_inline]] inline void MarkBlocks(const Way& way, const char* bytes, size_t size,
                                              const PieceMarks& marks) {
  BlockBits last = way.BitsOf(bytes);
  uint64_t earlier_ls = 0;  // the block before's 'l's: a call's words start before their block
  for (size_t block = 0; block < size; block += 64) {
    const size_t word = block / 64;
    const BlockBits next = way.BitsOf(bytes + block + 64);
    marks.Keys[word] = last.Keys;
    if (marks.LineEnds != nullptr) {
      marks.LineEnds[word] = last.LineEnds;
      // A CR is a line end's last byte unless an LF follows it.
      marks.LineLasts[word] =
          last.LineFeeds | (last.LineEnds & ~(last.LineFeeds >> 1 | next.LineFeeds << 63));
    }
    if (marks.Calls != nullptr) {
      marks.Calls[word] =
          last.Ds & (last.Ts >> 3 | next.Ts << 61) & (last.Ls << 2 | earlier_ls >> 62);
    }
    earlier_ls = last.Ls;
    last = next;
  }
}

}  // namespace piece_marks
