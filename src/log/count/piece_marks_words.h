#pragma once

// What every marking way shares: the bits of one block of 64 bytes, and how
// a block's marks are made from its own bits and the next block's. A header
// so that it inlines into each way's loop, compiled there for its
// processor. Each way writes its own loop, as the bits must inline into a
// function compiled for the way's instructions.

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

// A block's marks from its own bits and the next block's: each block is
// looked at once, and its candidates finished once the next block's bits
// are known, for a CR's LF and a call's 't' may lie there. `earlier_ls` is
// the block before's 'l's, for a call's words may start before their
// block. Bit operations alone, so it inlines into each way's loop.
[[gnu::always_inline]] inline void FinishBlock(const BlockBits& last, const BlockBits& next,
                                               uint64_t& earlier_ls, const PieceMarks& marks,
                                               size_t word) {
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
}

}  // namespace piece_marks
