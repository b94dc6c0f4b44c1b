/*
 * Finds the lowest-numbered keyword rule that occurs in a text, by filtering first and comparing
 * after. Nibble tables give each position a set of bucket bits; a position with none cannot start
 * a keyword, and the rest go to a confirming step that carries the best rule so far. The filter
 * comes in AVX2, SSSE3 and portable forms, picked once for the machine. A text can be searched
 * directly, or a larger buffer can be marked once with MarkCandidates and its lines then searched
 * from those marks. The vector forms load bytes past the text, so callers must provide them.
 */
#include "log/keyword_matcher.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "log/keyword_fingerprints.h"
#include "log/keyword_rules.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set on x86 only; the vector functions and each place that names them depend on it.
#define CALLSUMS_X86_MATCHER 1
#endif

namespace {

using namespace keyword_fingerprints;

int PortableMatch(std::string_view text) {
  // One past the last rule index stands for "none yet"; AsRule turns what is left at the end into
  // the returned answer.
  int best = kKeywordRuleCount;
  // Adding on the left, instead of subtracting from the size, keeps a text shorter than a
  // fingerprint from wrapping around.
  for (size_t at = 0; at + kFingerprintBytes <= text.size(); ++at) {
    const unsigned buckets = BucketsAt(text.data() + at);
    if (buckets != 0) best = ConfirmCandidate(text, at, buckets, best);
  }
  return AsRule(best);
}

#if defined(CALLSUMS_X86_MATCHER)

// The candidates among the `width` positions from `block`, at most up to
// `positions`; `masks` holds each position's bucket bits.
template <size_t width>
int ConfirmBlock(std::string_view text, size_t block, size_t positions, uint64_t candidates,
                 const uint8_t (&masks)[width], int best) {
  // Drops lanes past the last valid position: with 5 positions left the mask is 0b11111. The shift
  // stays below `width`, so it is defined.
  if (positions - block < width) candidates &= (uint64_t{1} << (positions - block)) - 1;
  // Each turn clears the lowest set bit: 0b10100 gives lane 2, then lane 4.
  for (; candidates != 0; candidates &= candidates - 1) {
    const size_t lane = static_cast<size_t>(std::countr_zero(candidates));
    best = ConfirmCandidate(text, block + lane, masks[lane], best);
  }
  return best;
}

// Lane i ends up with the buckets whose fingerprint fits the bytes from i on. Each place loads the
// text one byte further, looks up both nibbles and keeps the buckets that all lookups share. The
// loads reach kFingerprintBytes - 1 bytes beyond the 16 positions.
[[gnu::target("ssse3")]] __m128i BucketsOf16(const char* bytes) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i buckets = _mm_set1_epi8(-1);
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + place));
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.Low[place]));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.High[place]));
    const __m128i by_low = _mm_shuffle_epi8(low, _mm_and_si128(x, nibble));
    // The shift works on 16-bit units and drags in bits of the neighbouring byte; the mask removes
    // them. Byte 0x41 looks up entry 1 in the low table and entry 4 in the high one.
    const __m128i by_high = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    buckets = _mm_and_si128(buckets, _mm_and_si128(by_low, by_high));
  }
  return buckets;
}

// `text` with kMatcherReadAhead readable bytes after it.
[[gnu::target("ssse3")]] int Ssse3Match(std::string_view text) {
  int best = kKeywordRuleCount;
  // Must come before the subtraction below, which would wrap for a shorter text.
  if (text.size() < kFingerprintBytes) return -1;
  const size_t positions = text.size() - kFingerprintBytes + 1;
  for (size_t block = 0; block < positions; block += 16) {
    const __m128i buckets = BucketsOf16(text.data() + block);
    const auto empty = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(buckets, _mm_setzero_si128())));
    // The movemask fills 16 bits only, so the inversion also sets the bits above them; the mask
    // clears those.
    const uint64_t candidates = ~empty & 0xFFFFu;
    if (candidates == 0) continue;
    alignas(16) uint8_t masks[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(masks), buckets);
    best = ConfirmBlock(text, block, positions, candidates, masks, best);
  }
  return AsRule(best);
}

[[gnu::target("avx2")]] __m256i BucketsOf32(const char* bytes) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i buckets = _mm256_set1_epi8(-1);
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + place));
    // The 256-bit shuffle looks up within each 128-bit half, so both halves need a copy of the
    // same table.
    const __m256i low = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.Low[place])));
    const __m256i high = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.High[place])));
    const __m256i by_low = _mm256_shuffle_epi8(low, _mm256_and_si256(x, nibble));
    const __m256i by_high =
        _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    buckets = _mm256_and_si256(buckets, _mm256_and_si256(by_low, by_high));
  }
  return buckets;
}

[[gnu::target("avx2")]] int Avx2Match(std::string_view text) {
  int best = kKeywordRuleCount;
  if (text.size() < kFingerprintBytes) return -1;
  const size_t positions = text.size() - kFingerprintBytes + 1;
  for (size_t block = 0; block < positions; block += 32) {
    const __m256i buckets = BucketsOf32(text.data() + block);
    const auto empty = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(buckets, _mm256_setzero_si256())));
    // All 32 bits are lanes here, and widening the unsigned value adds zeros, so no mask is
    // needed.
    const uint64_t candidates = ~empty;
    if (candidates == 0) continue;
    alignas(32) uint8_t masks[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(masks), buckets);
    best = ConfirmBlock(text, block, positions, candidates, masks, best);
  }
  return AsRule(best);
}

// Writes one word per started block of 64 positions, bit n for position n of the block. The last
// block is filtered whole even where `size` ends inside it, so the bytes there must be readable
// and its upper bits may be set.
[[gnu::target("ssse3")]] void Ssse3Mark(const char* text, size_t size, uint64_t* marks) {
  for (size_t block = 0; block < size; block += 64) {
    uint64_t word = 0;
    for (size_t quarter = 0; quarter < 64; quarter += 16) {
      const __m128i buckets = BucketsOf16(text + block + quarter);
      const auto empty = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(buckets, _mm_setzero_si128())));
      // Lane 3 of the second quarter becomes bit 19.
      word |= static_cast<uint64_t>(~empty & 0xFFFFu) << quarter;
    }
    marks[block / 64] = word;
  }
}

[[gnu::target("avx2")]] void Avx2Mark(const char* text, size_t size, uint64_t* marks) {
  for (size_t block = 0; block < size; block += 64) {
    const __m256i low = BucketsOf32(text + block);
    const __m256i high = BucketsOf32(text + block + 32);
    const auto low_empty = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, _mm256_setzero_si256())));
    const auto high_empty = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, _mm256_setzero_si256())));
    // Both halves hold a 1 where a lane is empty, so one inversion of the joined word gives the
    // candidates.
    marks[block / 64] = ~(static_cast<uint64_t>(high_empty) << 32 | low_empty);
  }
}

#endif

void PortableMark(const char* text, size_t size, uint64_t* marks) {
  for (size_t block = 0; block < size; block += 64) {
    uint64_t word = 0;
    for (size_t lane = 0; lane < 64; ++lane) {
      if (BucketsAt(text + block + lane) != 0) word |= uint64_t{1} << lane;
    }
    marks[block / 64] = word;
  }
}

using Marker = void (*)(const char*, size_t, uint64_t*);

Marker BestMarker() {
#if defined(CALLSUMS_X86_MATCHER)
  if (MatcherAvailable(MatcherKind::Avx2)) return Avx2Mark;
  if (MatcherAvailable(MatcherKind::Ssse3)) return Ssse3Mark;
#endif
  return PortableMark;
}

using PaddedMatch = int (*)(std::string_view);

// A kind that this machine or build lacks falls back to the portable search, so the returned
// function can run here.
PaddedMatch PaddedMatchOf(MatcherKind kind) {
#if defined(CALLSUMS_X86_MATCHER)
  if (kind == MatcherKind::Avx2 && __builtin_cpu_supports("avx2")) return Avx2Match;
  if (kind == MatcherKind::Ssse3 && __builtin_cpu_supports("ssse3")) return Ssse3Match;
#endif
  (void)kind;
  return PortableMatch;
}

PaddedMatch BestPaddedMatch() {
  for (MatcherKind kind : {MatcherKind::Avx2, MatcherKind::Ssse3}) {
    if (MatcherAvailable(kind)) return PaddedMatchOf(kind);
  }
  return PortableMatch;
}

PaddedMatch FastestPaddedMatch() {
  // The processor is asked once; C++ makes this first initialization safe across threads.
  static const PaddedMatch match = BestPaddedMatch();
  return match;
}

// Copies the text into a buffer with the read-ahead behind it where it is
// short enough; a longer one is filtered in place up to its last bytes.
int MatchWithCopy(PaddedMatch match, std::string_view text) {
  constexpr size_t kCopied = 256;
  // The portable search stays inside the text and needs no bytes behind it, hence no copy.
  if (match == PortableMatch) return PortableMatch(text);
  if (text.size() <= kCopied) {
    // The zeros behind the text are there to be loaded; the view passed on ends before them, so
    // they are not searched.
    char padded[kCopied + kMatcherReadAhead] = {};
    memcpy(padded, text.data(), text.size());
    return match(std::string_view(padded, text.size()));
  }
  // The answer for a long text: the fast way over all but its last bytes
  // (those whose loads would pass its end), then the portable way over the
  // positions left, any keyword that spans both being found there.
  const size_t head = text.size() - kMatcherReadAhead;
  int best = match(text.substr(0, head));
  // Back from the returned form to "none yet", since the loop below goes on with the same running
  // best.
  best = best < 0 ? kKeywordRuleCount : best;
  // Steps back before the cut, or to 0 in a short head: the first pass saw the text end at `head`
  // and could not confirm a keyword running over it.
  const size_t from = head - (head < kMatcherReadAhead ? head : kMatcherReadAhead);
  for (size_t at = from; at + kFingerprintBytes <= text.size(); ++at) {
    const unsigned buckets = BucketsAt(text.data() + at);
    if (buckets != 0) best = ConfirmCandidate(text, at, buckets, best);
  }
  return AsRule(best);
}

}  // namespace

bool MatcherAvailable(MatcherKind kind) {
#if defined(CALLSUMS_X86_MATCHER)
  // Needed before __builtin_cpu_supports when this runs during static initialization.
  __builtin_cpu_init();
  if (kind == MatcherKind::Avx2) return __builtin_cpu_supports("avx2");
  if (kind == MatcherKind::Ssse3) return __builtin_cpu_supports("ssse3");
#endif
  return kind == MatcherKind::Portable;
}

int FirstMatchingRule(std::string_view text) { return MatchWithCopy(FastestPaddedMatch(), text); }

// Skips the copy, so the caller owes kMatcherReadAhead readable bytes behind the text.
int FirstMatchingRuleInPaddedText(std::string_view text) { return FastestPaddedMatch()(text); }

int FirstMatchingRuleBy(MatcherKind kind, std::string_view text) {
  return MatchWithCopy(PaddedMatchOf(kind), text);
}

// `marks` needs a word for each started 64 bytes: a size of 100 takes 2.
void MarkCandidates(const char* text, size_t size, uint64_t* marks) {
  static const Marker marker = BestMarker();
  marker(text, size, marks);
}

// `first_mark` is the position of the text's first byte in the marked buffer, so one marking
// serves many lines.
int FirstMatchingRuleOfMarked(std::string_view text, const uint64_t* marks, size_t first_mark) {
  if (text.size() < kFingerprintBytes) return -1;
  const size_t positions = text.size() - kFingerprintBytes + 1;
  int best = kKeywordRuleCount;
  for (size_t from = 0; from < positions; from += 64) {
    const size_t bit = first_mark + from;
    const size_t shift = bit % 64;
    uint64_t word = marks[bit / 64] >> shift;
    // Joins two words when the line starts inside one: for first_mark 70 the shift is 6, so 58
    // bits come from word 1 and 6 from word 2. A shift of 0 is left out, as shifting by 64 is
    // undefined. Otherwise the next word is read even for a short line, so it must exist.
    if (shift != 0) word |= marks[bit / 64 + 1] << (64 - shift);
    // Marks past the last start position belong to the bytes after this line.
    if (positions - from < 64) word &= (uint64_t{1} << (positions - from)) - 1;
    for (; word != 0; word &= word - 1) {
      const size_t at = from + static_cast<size_t>(std::countr_zero(word));
      // The marks tell that a position has buckets but not which, so this confirming step works
      // without them.
      best = ConfirmByPrint(text, at, best);
    }
  }
  return AsRule(best);
}
