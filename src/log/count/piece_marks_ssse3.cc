// The SSSE3 marking way: 16 bytes at a time, the keyword filter by byte
// shuffles (see piece_marks.h and keyword_fingerprints.h).

#include "log/count/piece_marks.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "log/count/keyword_fingerprints.h"
#include "log/count/piece_marks_words.h"

namespace {

using keyword_fingerprints::kFingerprintBytes;
using keyword_fingerprints::kTables;

// The 16 bits come back as 64 so that BitsOf can shift them up by as much as 48 places without
// losing any.
[[gnu::target("ssse3"), gnu::always_inline]] inline uint64_t MaskOf(__m128i x, char byte) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(byte))));
}

// The positions of 16 bytes whose three bytes pass some bucket.
[[gnu::target("ssse3"), gnu::always_inline]] inline uint64_t KeysOf16(const char* bytes) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i buckets = _mm_set1_epi8(-1);
#pragma GCC unroll 3
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    // Each round loads from one byte further on, so lane n holds byte n + place, and the AND over
    // the rounds tests consecutive bytes against the same buckets.
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + place));
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.Low[place]));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.High[place]));
    const __m128i by_low = _mm_shuffle_epi8(low, _mm_and_si128(x, nibble));
    // The 16-bit shift leaves a neighbour's bits in the upper half of some bytes; a set top bit
    // there would make the shuffle give zero and lose a candidate, so the mask clears them.
    const __m128i by_high = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    buckets = _mm_and_si128(buckets, _mm_and_si128(by_low, by_high));
  }
  const auto empty =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(buckets, _mm_setzero_si128())));
  // The inverse also sets the bits above the 16 lanes, which would mark bytes of later quarters
  // once shifted: an `empty` of 0xFFFE becomes 0xFFFF0001, and the mask leaves 1.
  return ~empty & 0xFFFFu;
}

struct Ssse3Way {
  [[gnu::target("ssse3"), gnu::always_inline]] inline piece_marks::BlockBits BitsOf(const char* bytes) const {
    piece_marks::BlockBits bits;
    for (size_t quarter = 0; quarter < 64; quarter += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + quarter));
      const uint64_t line_feeds = MaskOf(x, '\n');
      bits.LineEnds |= (MaskOf(x, '\r') | line_feeds) << quarter;
      bits.LineFeeds |= line_feeds << quarter;
      bits.Ds |= MaskOf(x, 'd') << quarter;
      bits.Ts |= MaskOf(x, 't') << quarter;
      bits.Ls |= MaskOf(x, 'l') << quarter;
      bits.Keys |= KeysOf16(bytes + quarter) << quarter;
    }
    return bits;
  }
};

}  // namespace

[[gnu::target("ssse3")]] void MarkPieceBytesSsse3(const char* bytes, size_t size,
                                                  const PieceMarks& marks) {
  const Ssse3Way way;
  if (marks.LineEnds == nullptr && marks.Calls == nullptr) {
    for (size_t block = 0; block < size; block += 64) {
      uint64_t keys = 0;
      for (size_t quarter = 0; quarter < 64; quarter += 16) {
        keys |= KeysOf16(bytes + block + quarter) << quarter;
      }
      marks.Keys[block / 64] = keys;
    }
    return;
  }
  // The first block is looked at before the loop, and each round then looks only at the one after
  // its own; the bits are carried over from `next` to `last` rather than made again.
  piece_marks::BlockBits last = way.BitsOf(bytes);
  uint64_t earlier_ls = 0;
  for (size_t block = 0; block < size; block += 64) {
    const piece_marks::BlockBits next = way.BitsOf(bytes + block + 64);
    piece_marks::FinishBlock(last, next, earlier_ls, marks, block / 64);
    last = next;
  }
}

#else

void MarkPieceBytesSsse3(const char* bytes, size_t size, const PieceMarks& marks) {
  MarkPieceBytesPortable(bytes, size, marks);
}

#endif
