#include "log/keyword_matcher.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "log/keyword_rules.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CALLSUMS_X86_MATCHER 1
#endif

namespace {

// Each keyword is known by three of its bytes, its fingerprint, and sits in
// one of eight buckets. For every byte value and every one of the three
// fingerprint places, a table of its low and one of its high half (nibble)
// holds a bit per bucket that has a fingerprint with that half there. A text
// position whose three bytes pass all six tables for some bucket is a
// candidate; its bucket's keywords are then compared whole. The vector ways
// look the halves up for 16 or 32 positions with one byte shuffle each.
constexpr size_t kFingerprintBytes = 3;
constexpr int kBucketCount = 8;

struct Fingerprint {
  uint8_t Offset;  // where the three bytes start in the keyword
  uint8_t Bucket;
};

// Picked by hand for bytes that ordinary log text seldom holds in that
// order (upper-case names are common, so the upper-case keywords go by
// bytes around a blank); a bucket gathers fingerprints of alike bytes, for
// the halves of unlike ones combine into false candidates. The speeds go by
// their digits.
constexpr Fingerprint kFingerprints[kKeywordRuleCount] = {
    {3, 0}, {3, 0}, {3, 1}, {3, 1}, {3, 1},  // at 1200, 2400, 4800, 7200, 9600
    {3, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0},  // at 12000, 14400, 16800, 19200, 21600
    {3, 0}, {3, 0}, {3, 0}, {3, 1}, {3, 1},  // at 24000, 26400, 28800, 33600, 31200
    {1, 2},                                  // " Uploaded ": Upl
    {3, 3},                                  // " Downloaded ": wnl
    {1, 4},                                  // "ANSI Color ": NSI
    {1, 2}, {0, 2},                          // " Public ", "Public Message ": Pub
    {3, 3},                                  // " Non-Public ": n-P
    {0, 2},                                  // "Private Message ": Pri
    {3, 5},                                  // " CHAT ": "AT "
    {4, 3},                                  // " Comment ": mme
    {1, 6},                                  // " Incorrect": Inc
    {1, 6},                                  // " Door ": Doo
    {5, 5},                                  // "Opened DOOR": "d D"
    {3, 4},                                  // " LAKOTA ": KOT
    {3, 5},                                  // " NEW USER ": "W U"
    {1, 6},                                  // " Bulletin ": Bul
    {0, 6},                                  // "Error Correction": Err
    {0, 6},                                  // "Batch transfer": Bat
    {8, 3},                                  // "Message deleted": del
    {0, 2},                                  // "Special message sent": Spe
    {0, 7}, {0, 7},                          // "Changed phone", "Changed password": Cha
    {0, 7},                                  // "Security level changed": Sec
    {0, 7},                                  // "No activity log": "No "
    {1, 5},                                  // "RIP Color": "IP "
    {2, 5},                                  // "FOR SYSOP ONLY": "R S"
};

constexpr bool FingerprintsFit() {
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    if (kFingerprints[rule].Offset + kFingerprintBytes > KeywordRules[rule].Keyword.size()) {
      return false;
    }
    if (kFingerprints[rule].Bucket >= kBucketCount) return false;
  }
  return true;
}
static_assert(FingerprintsFit(), "every fingerprint lies within its keyword");

struct alignas(32) NibbleTables {
  uint8_t Low[kFingerprintBytes][16] = {};
  uint8_t High[kFingerprintBytes][16] = {};
};

constexpr NibbleTables BuildNibbleTables() {
  NibbleTables tables;
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const uint8_t bit = static_cast<uint8_t>(1u << kFingerprints[rule].Bucket);
    for (size_t place = 0; place < kFingerprintBytes; ++place) {
      const auto byte =
          static_cast<uint8_t>(KeywordRules[rule].Keyword[kFingerprints[rule].Offset + place]);
      tables.Low[place][byte & 15] |= bit;
      tables.High[place][byte >> 4] |= bit;
    }
  }
  return tables;
}

constexpr NibbleTables kTables = BuildNibbleTables();

// Each bucket's rules in table order, so that the first one found at a
// candidate is the best there.
struct Bucket {
  uint8_t Rules[kKeywordRuleCount] = {};
  uint8_t Count = 0;
};

constexpr std::array<Bucket, kBucketCount> BuildBuckets() {
  std::array<Bucket, kBucketCount> buckets{};
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    Bucket& bucket = buckets[kFingerprints[rule].Bucket];
    bucket.Rules[bucket.Count++] = static_cast<uint8_t>(rule);
  }
  return buckets;
}

constexpr std::array<Bucket, kBucketCount> kBuckets = BuildBuckets();

// A keyword as the compare takes it: its first and its last 8 bytes (4 for
// one shorter than 8), overlapping for short keywords, and for one longer
// than 16 the 8 bytes after the first; so no byte past the keyword is read.
struct KeywordWords {
  uint64_t Head = 0;
  uint64_t Middle = 0;
  uint64_t Tail = 0;
  uint8_t Size = 0;
  uint8_t WordBytes = 0;
  uint8_t Offset = 0;  // of its fingerprint
  uint32_t Print = 0;  // the fingerprint's bytes, first byte lowest
};

constexpr uint64_t WordOf(std::string_view bytes) {
  uint64_t word = 0;
  for (size_t index = 0; index < bytes.size(); ++index) {
    word |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[index])) << (8 * index);
  }
  return word;
}

constexpr std::array<KeywordWords, kKeywordRuleCount> BuildKeywordWords() {
  std::array<KeywordWords, kKeywordRuleCount> words{};
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const std::string_view keyword = KeywordRules[rule].Keyword;
    KeywordWords& word = words[rule];
    word.Size = static_cast<uint8_t>(keyword.size());
    word.WordBytes = keyword.size() < 8 ? 4 : 8;
    word.Head = WordOf(keyword.substr(0, word.WordBytes));
    word.Tail = WordOf(keyword.substr(keyword.size() - word.WordBytes));
    if (keyword.size() > 16) word.Middle = WordOf(keyword.substr(8, 8));
    word.Offset = kFingerprints[rule].Offset;
    word.Print = static_cast<uint32_t>(WordOf(keyword.substr(word.Offset, kFingerprintBytes)));
  }
  return words;
}

constexpr std::array<KeywordWords, kKeywordRuleCount> kKeywordWords = BuildKeywordWords();
static_assert([] {
  for (const KeywordRule& rule : KeywordRules) {
    if (rule.Keyword.size() < 4 || rule.Keyword.size() > 24) return false;
  }
  return true;
}(), "the compare takes keywords of 4 to 24 bytes");

// One load where the machine's byte order is the words' own.
uint64_t LoadWord(const char* bytes, size_t count) {
  if constexpr (std::endian::native != std::endian::little) {
    return WordOf(std::string_view(bytes, count));
  }
  if (count == 4) {
    uint32_t word;
    memcpy(&word, bytes, 4);
    return word;
  }
  uint64_t word;
  memcpy(&word, bytes, 8);
  return word;
}

[[gnu::always_inline]] inline bool HoldsKeyword(const char* start, const KeywordWords& keyword) {
  const size_t word_bytes = keyword.WordBytes;
  return LoadWord(start, word_bytes) == keyword.Head &&
         LoadWord(start + keyword.Size - word_bytes, word_bytes) == keyword.Tail &&
         (keyword.Size <= 16 || LoadWord(start + 8, 8) == keyword.Middle);
}

// The best rule so far after the keywords of `buckets` (a bit each) whose
// fingerprint starts at `at` and that lie whole in `text`. `best` is
// kKeywordRuleCount while none is found.
int ConfirmCandidate(std::string_view text, size_t at, unsigned buckets, int best) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + at);
  const uint32_t print = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
  for (; buckets != 0; buckets &= buckets - 1) {
    const Bucket& bucket = kBuckets[static_cast<size_t>(std::countr_zero(buckets))];
    for (int index = 0; index < bucket.Count; ++index) {
      const int rule = bucket.Rules[index];
      if (rule >= best) break;
      const KeywordWords& keyword = kKeywordWords[rule];
      if (keyword.Print != print) continue;
      if (at < keyword.Offset || at - keyword.Offset + keyword.Size > text.size()) continue;
      if (HoldsKeyword(text.data() + at - keyword.Offset, keyword)) {
        best = rule;
        break;
      }
    }
  }
  return best;
}

// The rules by their fingerprint's bytes, for a candidate whose buckets are
// not at hand: a table with a slot for each fingerprint, found from its
// bytes by a multiplier that gives no two fingerprints the same slot.
constexpr int kPrintSlots = 256;
constexpr int kRulesPerPrint = 4;

struct PrintSlot {
  uint32_t Print = 0xFFFFFFFF;  // matches no three bytes: an empty slot
  uint8_t Count = 0;
  uint8_t Rules[kRulesPerPrint] = {};
};

constexpr size_t PrintSlotOf(uint32_t print, uint32_t multiplier) {
  return static_cast<uint32_t>(print * multiplier) >> 24;
}

constexpr bool SpreadsPrints(uint32_t multiplier) {
  bool taken[kPrintSlots] = {};
  uint32_t owner[kPrintSlots] = {};
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const uint32_t print = kKeywordWords[rule].Print;
    const size_t slot = PrintSlotOf(print, multiplier);
    if (taken[slot] && owner[slot] != print) return false;
    taken[slot] = true;
    owner[slot] = print;
  }
  return true;
}

constexpr uint32_t FindPrintMultiplier() {
  uint32_t multiplier = 0x9E3779B1u;
  while (!SpreadsPrints(multiplier)) multiplier += 2;
  return multiplier;
}

constexpr uint32_t kPrintMultiplier = FindPrintMultiplier();

constexpr std::array<PrintSlot, kPrintSlots> BuildPrintSlots() {
  std::array<PrintSlot, kPrintSlots> slots{};
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const uint32_t print = kKeywordWords[rule].Print;
    PrintSlot& slot = slots[PrintSlotOf(print, kPrintMultiplier)];
    slot.Print = print;
    if (slot.Count < kRulesPerPrint) slot.Rules[slot.Count] = static_cast<uint8_t>(rule);
    ++slot.Count;  // more than kRulesPerPrint fails the check below
  }
  return slots;
}

constexpr std::array<PrintSlot, kPrintSlots> kPrintSlotTable = BuildPrintSlots();
static_assert([] {
  for (const PrintSlot& slot : kPrintSlotTable) {
    if (slot.Count > kRulesPerPrint) return false;
  }
  return true;
}(), "at most four keywords share a fingerprint");

// As ConfirmCandidate, for the keywords whose fingerprint is the three bytes
// at `at`.
int ConfirmByPrint(std::string_view text, size_t at, int best) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + at);
  const uint32_t print = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
  const PrintSlot& slot = kPrintSlotTable[PrintSlotOf(print, kPrintMultiplier)];
  if (slot.Print != print) return best;
  for (int entry = 0; entry < slot.Count; ++entry) {
    const int rule = slot.Rules[entry];
    if (rule >= best) break;
    const KeywordWords& keyword = kKeywordWords[rule];
    if (at < keyword.Offset || at - keyword.Offset + keyword.Size > text.size()) continue;
    if (HoldsKeyword(text.data() + at - keyword.Offset, keyword)) return rule;
  }
  return best;
}

int AsRule(int best) { return best == kKeywordRuleCount ? -1 : best; }

unsigned BucketsAt(const char* bytes) {
  unsigned buckets = 0xFF;
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    const auto byte = static_cast<uint8_t>(bytes[place]);
    buckets &= kTables.Low[place][byte & 15] & kTables.High[place][byte >> 4];
  }
  return buckets;
}

int PortableMatch(std::string_view text) {
  int best = kKeywordRuleCount;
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
  if (positions - block < width) candidates &= (uint64_t{1} << (positions - block)) - 1;
  for (; candidates != 0; candidates &= candidates - 1) {
    const size_t lane = static_cast<size_t>(std::countr_zero(candidates));
    best = ConfirmCandidate(text, block + lane, masks[lane], best);
  }
  return best;
}

[[gnu::target("ssse3")]] __m128i BucketsOf16(const char* bytes) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i buckets = _mm_set1_epi8(-1);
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

// `text` with kMatcherReadAhead readable bytes after it.
[[gnu::target("ssse3")]] int Ssse3Match(std::string_view text) {
  int best = kKeywordRuleCount;
  if (text.size() < kFingerprintBytes) return -1;
  const size_t positions = text.size() - kFingerprintBytes + 1;
  for (size_t block = 0; block < positions; block += 16) {
    const __m128i buckets = BucketsOf16(text.data() + block);
    const auto empty = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(buckets, _mm_setzero_si128())));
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
    const uint64_t candidates = ~empty;
    if (candidates == 0) continue;
    alignas(32) uint8_t masks[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(masks), buckets);
    best = ConfirmBlock(text, block, positions, candidates, masks, best);
  }
  return AsRule(best);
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
  for (size_t block = 0; block < size; block += 64) {
    const __m256i low = BucketsOf32(text + block);
    const __m256i high = BucketsOf32(text + block + 32);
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

Marker BestMarker() {
#if defined(CALLSUMS_X86_MATCHER)
  if (MatcherAvailable(MatcherKind::Avx2)) return Avx2Mark;
  if (MatcherAvailable(MatcherKind::Ssse3)) return Ssse3Mark;
#endif
  return PortableMark;
}

using PaddedMatch = int (*)(std::string_view);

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
  static const PaddedMatch match = BestPaddedMatch();
  return match;
}

// Copies the text into a buffer with the read-ahead behind it where it is
// short enough; a longer one is filtered in place up to its last bytes.
int MatchWithCopy(PaddedMatch match, std::string_view text) {
  constexpr size_t kCopied = 256;
  if (match == PortableMatch) return PortableMatch(text);
  if (text.size() <= kCopied) {
    char padded[kCopied + kMatcherReadAhead] = {};
    memcpy(padded, text.data(), text.size());
    return match(std::string_view(padded, text.size()));
  }
  // The answer for a long text: the fast way over all but its last bytes
  // (those whose loads would pass its end), then the portable way over the
  // positions left, any keyword that spans both being found there.
  const size_t head = text.size() - kMatcherReadAhead;
  int best = match(text.substr(0, head));
  best = best < 0 ? kKeywordRuleCount : best;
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
  __builtin_cpu_init();
  if (kind == MatcherKind::Avx2) return __builtin_cpu_supports("avx2");
  if (kind == MatcherKind::Ssse3) return __builtin_cpu_supports("ssse3");
#endif
  return kind == MatcherKind::Portable;
}

int FirstMatchingRule(std::string_view text) { return MatchWithCopy(FastestPaddedMatch(), text); }

int FirstMatchingRuleInPaddedText(std::string_view text) { return FastestPaddedMatch()(text); }

int FirstMatchingRuleBy(MatcherKind kind, std::string_view text) {
  return MatchWithCopy(PaddedMatchOf(kind), text);
}

void MarkCandidates(const char* text, size_t size, uint64_t* marks) {
  static const Marker marker = BestMarker();
  marker(text, size, marks);
}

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
