// The AVX2 marking way: 32 bytes at a time, the keyword filter's nibble
// tables held in registers for the whole pass (see piece_marks.h and
// keyword_fingerprints.h).

#include "log/count/piece_marks.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "log/count/keyword_fingerprints.h"
#include "log/count/piece_marks_words.h"

namespace {

using keyword_fingerprints::kFingerprintBytes;
using keyword_fingerprints::kTables;

// The masks go through uint32_t before they are widened: movemask gives an int, negative when byte
// 31 matches, and widening that directly would fill bits 32 to 63 with false matches for `high`.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t MaskOf(__m256i low, __m256i high, __m256i value) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value))) |
         static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value))))
             << 32;
}

struct Avx2Way {
  __m256i Low[kFingerprintBytes];
  __m256i High[kFingerprintBytes];

  // A lane keeps a bucket's bit only if both nibbles of each of the kFingerprintBytes bytes from
  // it on have that bit in their tables, so the loads run kFingerprintBytes - 1 bytes past the 32.
  [[gnu::target("avx2"), gnu::always_inline]] inline __m256i BucketsOf32(const char* bytes) const {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i buckets = _mm256_set1_epi8(-1);
#pragma GCC unroll 3
    for (size_t place = 0; place < kFingerprintBytes; ++place) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + place));
      const __m256i by_low = _mm256_shuffle_epi8(Low[place], _mm256_and_si256(x, nibble));
      // The shift works on 16-bit units and pulls in bits of the neighbouring byte; the mask drops
      // them. For 'd' (0x64) the two indexes are 4 and 6.
      const __m256i by_high =
          _mm256_shuffle_epi8(High[place], _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
      buckets = _mm256_and_si256(buckets, _mm256_and_si256(by_low, by_high));
    }
    return buckets;
  }

  [[gnu::target("avx2"), gnu::always_inline]] inline uint64_t KeysOf(const char* bytes) const {
    const __m256i zero = _mm256_setzero_si256();
    return ~MaskOf(BucketsOf32(bytes), BucketsOf32(bytes + 32), zero);
  }

  [[gnu::target("avx2"), gnu::always_inline]] inline piece_marks::BlockBits BitsOf(const char* bytes) const {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    const uint64_t line_feeds = MaskOf(low, high, _mm256_set1_epi8('\n'));
    const __m256i zero = _mm256_setzero_si256();
    const uint64_t no_keys = MaskOf(BucketsOf32(bytes), BucketsOf32(bytes + 32), zero);
    return piece_marks::BlockBits{MaskOf(low, high, _mm256_set1_epi8('\r')) | line_feeds,
                                  line_feeds,
                                  MaskOf(low, high, _mm256_set1_epi8('d')),
                                  MaskOf(low, high, _mm256_set1_epi8('t')),
                                  MaskOf(low, high, _mm256_set1_epi8('l')),
                                  ~no_keys};
  }
};

// A 256-bit shuffle looks up within each 128-bit half on its own, so each 16-byte table is put in
// both halves. The aligned loads need the tables on 16-byte boundaries.
[[gnu::target("avx2")]] Avx2Way LoadAvx2Way() {
  Avx2Way way;
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    way.Low[place] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.Low[place])));
    way.High[place] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.High[place])));
  }
  return way;
}

}  // namespace

// Whole blocks are marked even where `size` is not a multiple of 64, so bytes past `size` must be
// readable: size 100 writes two words, and with line ends or calls wanted the block from 128 is
// read too, as the second one's `next`.
[[gnu::target("avx2")]] void MarkPieceBytesAvx2(const char* bytes, size_t size,
                                                const PieceMarks& marks) {
  const Avx2Way way = LoadAvx2Way();
  if (marks.LineEnds == nullptr && marks.Calls == nullptr) {
    for (size_t block = 0; block < size; block += 64) marks.Keys[block / 64] = way.KeysOf(bytes + block);
    return;
  }
  piece_marks::BlockBits last = way.BitsOf(bytes);
  uint64_t earlier_ls = 0;
  for (size_t block = 0; block < size; block += 64) {
    const piece_marks::BlockBits next = way.BitsOf(bytes + block + 64);
    piece_marks::FinishBlock(last, next, earlier_ls, marks, block / 64);
    last = next;
  }
}

#else

void MarkPieceBytesAvx2(const char* bytes, size_t size, const PieceMarks& marks) {
  MarkPieceBytesPortable(bytes, size, marks);
}

#endif
