#pragma once

// The call loop: the calls of a stretch of whole lines, counted from their
// candidates alone after the line loop has passed them, so that the lines
// without a call, nearly all, cost the calls nothing. Internal to the count
// of a piece.

#include "log/count/piece_reader.h"

namespace piece_calls {

/// Counts the calls of the whole lines from reader.CallLines up to `to` (a
/// line start, or the end of a line's first kCallLineCapacity bytes), by
/// the rule of the series: in each line the first "called at" that its
/// first kCallLineCapacity bytes hold, its time and date at fixed offsets
/// from it. Sets reader.CallLines to `to`.
void CountCallsUpTo(piece_reader::PieceReader& reader, const char* to);

}  // namespace piece_calls
