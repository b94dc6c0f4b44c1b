#include "log/count/keyword_matcher.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "log/count/keyword_fingerprints.h"
#include "log/count/keyword_rules.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CALLSUMS_X86_MATCHER 1
#endif

namespace {

using namespace keyword_fingerprints;

#if defined(CALLSUMS_X86_MATCHER)

[[gnu::target("ssse3")]] __m128i BucketsOf16(const char* bytes) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i buckets = _mm_set1_epi8(-1);
#pragma GCC unroll 3
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + place));
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.Low[place]));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.High[place]));
    const __m128i by_low = _mm_shuffle_epi8(low, _mm_and_si128(x, nibble));
    const __m128i by_high = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    buckets = _mm_and_si128(buckets, _mm_and_si128(by_low, by_high));
  }
  return buckets;
}

// The nibble tables, loaded once for a whole marking pass.
struct Avx2Tables {
  __m256i Low[kFingerprintBytes];
  __m256i High[kFingerprintBytes];
};

[[gnu::target("avx2")]] inline Avx2Tables LoadAvx2Tables() {
  Avx2Tables tables;
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    tables.Low[place] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.Low[place])));
    tables.High[place] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.High[place])));
  }
  return tables;
}

[[gnu::target("avx2")]] inline __m256i BucketsOf32(const Avx2Tables& tables, const char* bytes) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i buckets = _mm256_set1_epi8(-1);
  // Unrolled, so that the tables stay in registers.
#pragma GCC unroll 3
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + place));
    const __m256i by_low = _mm256_shuffle_epi8(tables.Low[place], _mm256_and_si256(x, nibble));
    const __m256i by_high = _mm256_shuffle_epi8(
        tables.High[place], _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    buckets = _mm256_and_si256(buckets, _mm256_and_si256(by_low, by_high));
  }
  return buckets;
}

[[gnu::target("ssse3")]] void Ssse3Mark(const char* text, size_t size, uint64_t* marks) {
  for (size_t block = 0; block < size; block += 64) {
    uint64_t word = 0;
    for (size_t quarter = 0; quarter < 64; quarter += 16) {
      const __m128i buckets = BucketsOf16(text + block + quarter);
      const auto empty = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(buckets, _mm_setzero_si128())));
      word |= static_cast<uint64_t>(~empty & 0xFFFFu) << quarter;
    }
    marks[block / 64] = word;
  }
}

[[gnu::target("avx2")]] void Avx2Mark(const char* text, size_t size, uint64_t* marks) {
  const Avx2Tables tables = LoadAvx2Tables();
  for (size_t block = 0; block < size; block += 64) {
    const __m256i low = BucketsOf32(tables, text + block);
    const __m256i high = BucketsOf32(tables, text + block + 32);
    const auto low_empty = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, _mm256_setzero_si256())));
    const auto high_empty = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, _mm256_setzero_si256())));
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

Marker MarkerOf(MatcherKind kind) {
#if defined(CALLSUMS_X86_MATCHER)
  if (kind == MatcherKind::Avx2 && MatcherAvailable(MatcherKind::Avx2)) return Avx2Mark;
  if (kind == MatcherKind::Ssse3 && MatcherAvailable(MatcherKind::Ssse3)) return Ssse3Mark;
#endif
  (void)kind;
  return PortableMark;
}

MatcherKind FastestKind() {
  for (MatcherKind kind : {MatcherKind::Avx2, MatcherKind::Ssse3}) {
    if (MatcherAvailable(kind)) return kind;
  }
  return MatcherKind::Portable;
}

// The way the count takes; tests force each in turn.
std::atomic<MatcherKind> g_kind{FastestKind()};

Marker FastestMarker() { return MarkerOf(g_kind.load(std::memory_order_relaxed)); }

// Texts up to this long are marked in a copy on the stack: a line's first
// 80 characters always are.
constexpr size_t kCopied = 256;

// The marks of `text`, read from `readable` (the same bytes with the
// read-ahead behind them), then the marked positions compared.
int MatchMarked(Marker mark, const char* readable, std::string_view text, uint64_t* marks) {
  mark(readable, text.size(), marks);
  return FirstMatchingRuleOfMarked(text, marks, 0);
}

int MatchWithCopy(Marker mark, std::string_view text) {
  if (text.size() <= kCopied) {
    alignas(64) char padded[kCopied + kMatcherReadAhead];
    uint64_t marks[kCopied / 64 + 1];
    memcpy(padded, text.data(), text.size());
    memset(padded + text.size(), 0, kMatcherReadAhead);
    return MatchMarked(mark, padded, text, marks);
  }
  std::vector<char> padded(text.size() + kMatcherReadAhead, 0);
  memcpy(padded.data(), text.data(), text.size());
  std::vector<uint64_t> marks(text.size() / 64 + 1);
  return MatchMarked(mark, padded.data(), text, marks.data());
}

}  // namespace

bool MatcherAvailable(MatcherKind kind) {
#if defined(CALLSUMS_X86_MATCHER)
  __builtin_cpu_init();
  if (kind == MatcherKind::Avx2) return __builtin_cpu_supports("avx2");
  if (kind == MatcherKind::Ssse3) return __builtin_cpu_supports("ssse3");
#endif
  return kind == MatcherKind::Portable;
}

int FirstMatchingRule(std::string_view text) { return MatchWithCopy(FastestMarker(), text); }

int FirstMatchingRuleInPaddedText(std::string_view text) {
  if (text.size() > kCopied) return FirstMatchingRule(text);
  uint64_t marks[kCopied / 64 + 1];
  return MatchMarked(FastestMarker(), text.data(), text, marks);
}

int FirstMatchingRuleBy(MatcherKind kind, std::string_view text) {
  return MatchWithCopy(MarkerOf(kind), text);
}

void MarkCandidates(const char* text, size_t size, uint64_t* marks) { FastestMarker()(text, size, marks); }

int FirstMatchingRuleOfMarked(std::string_view text, const uint64_t* marks, size_t first_mark) {
  if (text.size() < kFingerprintBytes) return -1;
  const size_t positions = text.size() - kFingerprintBytes + 1;
  int best = kKeywordRuleCount;
  for (size_t from = 0; from < positions; from += 64) {
    const size_t bit = first_mark + from;
    const size_t shift = bit % 64;
    uint64_t word = marks[bit / 64] >> shift;
    if (shift != 0) word |= marks[bit / 64 + 1] << (64 - shift);
    if (positions - from < 64) word &= (uint64_t{1} << (positions - from)) - 1;
    for (; word != 0; word &= word - 1) {
      const size_t at = from + static_cast<size_t>(std::countr_zero(word));
      best = ConfirmByPrint(text, at, best);
    }
  }
  return AsRule(best);
}

MatcherKind CountingMatcherKind() { return g_kind.load(std::memory_order_relaxed); }

void ForceMatcherKind(MatcherKind kind) {
  g_kind.store(MatcherAvailable(kind) ? kind : MatcherKind::Portable, std::memory_order_relaxed);
}

void UseFastestMatcherKind() { g_kind.store(FastestKind(), std::memory_order_relaxed); }
