// The portable marking way: one byte at a time, for any processor (see
// piece_marks.h).

#include "log/count/keyword_fingerprints.h"
#include "log/count/piece_marks_words.h"

namespace {

struct PortableWay {
  piece_marks::BlockBits BitsOf(const char* bytes) const {
    piece_marks::BlockBits bits;
    for (size_t lane = 0; lane < 64; ++lane) {
      // A 64-bit one, as an int can't be shifted by 32 lanes or more.
      const uint64_t bit = uint64_t{1} << lane;
      const char byte = bytes[lane];
      // An LF sets its bit in LineEnds and in LineFeeds, a CR in LineEnds alone; FinishBlock tells
      // the two apart by that.
      if (byte == '\r' || byte == '\n') bits.LineEnds |= bit;
      if (byte == '\n') bits.LineFeeds |= bit;
      if (byte == 'd') bits.Ds |= bit;
      if (byte == 't') bits.Ts |= bit;
      if (byte == 'l') bits.Ls |= bit;
      if (keyword_fingerprints::BucketsAt(keyword_fingerprints::kTables, bytes + lane) != 0) {
        bits.Keys |= bit;
      }
    }
    return bits;
  }
};

}  // namespace

void MarkPieceBytesPortable(const char* bytes, size_t size, const PieceMarks& marks) {
  const PortableWay way;
  // With the keys alone wanted, a block's word needs no bits of its neighbours, so FinishBlock and
  // the look at the block after the last are left out.
  if (marks.LineEnds == nullptr && marks.Calls == nullptr) {
    for (size_t block = 0; block < size; block += 64) {
      uint64_t keys = 0;
      for (size_t lane = 0; lane < 64; ++lane) {
        if (keyword_fingerprints::BucketsAt(keyword_fingerprints::kTables, bytes + block + lane) != 0) {
          keys |= uint64_t{1} << lane;
        }
      }
      marks.Keys[block / 64] = keys;
    }
    return;
  }
  piece_marks::BlockBits last = way.BitsOf(bytes);
  // No block lies before the first, so a 'd' in its lanes 0 or 1 is not marked as a call: there is
  // no 'l' two bytes before it.
  uint64_t earlier_ls = 0;
  for (size_t block = 0; block < size; block += 64) {
    const piece_marks::BlockBits next = way.BitsOf(bytes + block + 64);
    piece_marks::FinishBlock(last, next, earlier_ls, marks, block / 64);
    last = next;
  }
}
