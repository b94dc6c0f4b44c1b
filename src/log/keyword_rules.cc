#include "log/keyword_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr KeywordRule KeywordRules[kKeywordRuleCount] = {
    {"at 1200 ", &Tally::Connects1200},
    {"at 2400 ", &Tally::Connects1200},
    {"at 4800 ", &Tally::Connects4800},
    {"at 7200 ", &Tally::Connects4800},
    {"at 9600 ", &Tally::Connects4800},
    {"at 12000 ", &Tally::Connects14400},
    {"at 14400 ", &Tally::Connects14400},
    {"at 16800 ", &Tally::Connects14400},
    {"at 19200 ", &Tally::Connects19200},
    {"at 21600 ", &Tally::Connects19200},
    {"at 24000 ", &Tally::Connects24000},
    {"at 26400 ", &Tally::Connects24000},
    {"at 28800 ", &Tally::Connects28800},
    {"at 33600", &Tally::Connects28800},
    {"at 31200", &Tally::Connects28800},
    {" Uploaded ", &Tally::FilesUploaded},
    {" Downloaded ", &Tally::FilesDownloaded},
    {"ANSI Color ", &Tally::AnsiGraphics},
    {" Public ", &Tally::PublicMessages},
    {"Public Message ", &Tally::PublicMessages},
    {" Non-Public ", &Tally::PrivateMessages},
    {"Private Message ", &Tally::PrivateMessages},
    {" CHAT ", &Tally::ChatRequests},
    {" Comment ", &Tally::SysopComments},
    {" Incorrect", &Tally::BadPasswords},
    {" Door ", &Tally::DoorsRun},
    {"Opened DOOR", &Tally::DoorsRun},
    {" LAKOTA ", &Tally::DoorsRun},
    {" NEW USER ", &Tally::NewMembers},
    {" Bulletin ", &Tally::BulletinsRead},
    {"Error Correction", &Tally::ArqConnections},
    {"Batch transfer", &Tally::BatchTransfers},
    {"Message deleted", &Tally::MessagesDeleted},
    {"Special message sent", &Tally::SpecialMessages},
    {"Changed phone", &Tally::PhoneChanges},
    {"Changed password", &Tally::PasswordChanges},
    {"Security level changed", &Tally::SecurityChanges},
    {"No activity log", &Tally::InactivityLogoffs},
    {"RIP Color", &Tally::RipGraphics},
    {"FOR SYSOP ONLY", &Tally::SysopOnlyUploads},
};

namespace {

// The fast search probes the text at positions 0, 4, 8, ... Wherever a
// keyword starts, a probe lands on one of its first four bytes. A hash of the
// four bytes from there (the window) picks a chain of keyword windows, each
// the four bytes of a keyword at offset 0 to 3, that hash alike; where a
// window's bytes are the probe's, the whole keyword is compared at the place
// the offset names.
//
// A keyword of six bytes has no four bytes from its fourth on. For those
// the probe compares its first three bytes with the keyword's last three
// (the "short tails") instead.
constexpr size_t kWindowBytes = 4;
constexpr size_t kProbeStride = 4;
constexpr size_t kShortestKeyword = kProbeStride + kWindowBytes - 2;
constexpr size_t kShortTailOffset = kProbeStride - 1;
constexpr size_t kShortTailBytes = kShortestKeyword - kShortTailOffset;
constexpr uint32_t kShortTailMask = 0x00FFFFFF;
constexpr size_t kLongestKeyword = 24;
constexpr size_t kFormBytes = 32;  // a keyword's bytes for the vector compare, padded

// The window hash as SSE2's multiply-add of 16-bit pairs computes it, so that
// the vector probes and the plain ones share one table: the window's first
// and last two bytes, each read as a signed 16-bit number and multiplied by
// its factor; the sum's bits from kProbeHashShift up. The factors were picked
// so that common log and English text (runs of blanks and dashes, "logged")
// mostly lands in buckets that hold no keyword window.
constexpr int32_t kLowFactor = 0x10CF;
constexpr int32_t kHighFactor = 0x689B;
constexpr int kProbeHashShift = 12;
constexpr int kProbeHashBits = 13;
constexpr uint32_t kProbeHashMask = (1u << kProbeHashBits) - 1;

constexpr uint32_t ProbeHash(uint32_t window) {
  const int32_t low = static_cast<int16_t>(window & 0xFFFF);
  const int32_t high = static_cast<int16_t>(window >> 16);
  return static_cast<uint32_t>(low * kLowFactor + high * kHighFactor) >> kProbeHashShift &
         kProbeHashMask;
}

constexpr uint64_t WordAt(const char* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t index = 0; index < count; ++index) {
    word |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[index])) << (8 * index);
  }
  return word;
}

constexpr bool EveryKeywordFitsTheSearch() {
  for (const KeywordRule& rule : KeywordRules) {
    if (rule.Keyword.size() < kShortestKeyword || rule.Keyword.size() > kLongestKeyword) {
      return false;
    }
    // ScanLine takes a keyword's bytes as proof that no line end lies among them.
    if (rule.Keyword.find('\r') != std::string_view::npos) return false;
  }
  return true;
}
static_assert(EveryKeywordFitsTheSearch(),
              "the probes need keywords of 6 to 24 bytes without a CR: 6 for the probe "
              "stride, 24 for the three words that confirm a keyword");

// A keyword in the two forms that confirming it takes: its bytes, padded with
// zeros, for the vector compare, and up to three words for the plain one: its
// first and its last 8 bytes (4 for a keyword shorter than 8), overlapping
// for short keywords, and for one longer than 16 also the 8 bytes after the
// first word.
struct alignas(16) KeywordForm {
  char Bytes[kFormBytes] = {};
  uint32_t ByteMask = 0;  // bit n for each byte n of the keyword
  uint8_t Size = 0;
  uint8_t WordBytes = 0;  // 8, or 4 for keywords shorter than 8 bytes
  uint64_t Head = 0;
  uint64_t Middle = 0;
  uint64_t Tail = 0;
};

constexpr std::array<KeywordForm, kKeywordRuleCount> BuildKeywordForms() {
  std::array<KeywordForm, kKeywordRuleCount> forms{};
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const std::string_view keyword = KeywordRules[rule].Keyword;
    KeywordForm& form = forms[rule];
    for (size_t index = 0; index < keyword.size(); ++index) form.Bytes[index] = keyword[index];
    form.ByteMask = static_cast<uint32_t>((uint64_t{1} << keyword.size()) - 1);
    form.Size = static_cast<uint8_t>(keyword.size());
    form.WordBytes = keyword.size() < 8 ? 4 : 8;
    form.Head = WordAt(keyword.data(), form.WordBytes);
    form.Tail = WordAt(keyword.data() + keyword.size() - form.WordBytes, form.WordBytes);
    if (keyword.size() > 16) form.Middle = WordAt(keyword.data() + 8, 8);
  }
  return forms;
}

constexpr std::array<KeywordForm, kKeywordRuleCount> kKeywordForms = BuildKeywordForms();

struct KeywordWindow {
  uint32_t Bytes = 0;  // the window's bytes, first byte lowest
  uint8_t Rule = 0;
  uint8_t Offset = 0;  // where the window starts in the keyword
  uint8_t Next = 0;    // 1-based index of the next window in the chain; 0 ends it
};

constexpr int kWindowCount = kKeywordRuleCount * static_cast<int>(kProbeStride);

struct WindowTable {
  uint8_t ChainStart[1 << kProbeHashBits] = {};  // 1-based window index; 0: no window
  KeywordWindow Windows[kWindowCount] = {};
};

// Windows are linked in rule order, so a chain can be left at the first rule
// that comes no earlier than the best match so far.
constexpr WindowTable BuildWindowTable() {
  WindowTable table;
  int count = 0;
  for (int rule = kKeywordRuleCount - 1; rule >= 0; --rule) {
    const std::string_view keyword = KeywordRules[rule].Keyword;
    for (size_t offset = kProbeStride; offset-- > 0;) {
      if (offset + kWindowBytes > keyword.size()) continue;  // a short tail
      KeywordWindow& window = table.Windows[count];
      window.Bytes = static_cast<uint32_t>(WordAt(keyword.data() + offset, kWindowBytes));
      window.Rule = static_cast<uint8_t>(rule);
      window.Offset = static_cast<uint8_t>(offset);
      uint8_t& start = table.ChainStart[ProbeHash(window.Bytes)];
      window.Next = start;
      start = static_cast<uint8_t>(++count);
    }
  }
  return table;
}

constexpr WindowTable kWindowTable = BuildWindowTable();

struct ShortTail {
  uint32_t Bytes = 0;  // the keyword's last three bytes, first byte lowest
  int Rule = 0;
};

constexpr int kShortTailCount = 2;

constexpr std::array<ShortTail, kShortTailCount> FindShortTails() {
  std::array<ShortTail, kShortTailCount> tails{};
  int count = 0;
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const std::string_view keyword = KeywordRules[rule].Keyword;
    if (keyword.size() >= kShortTailOffset + kWindowBytes) continue;
    // One more six-byte keyword makes the count wrong, and the assert below says so.
    if (count == kShortTailCount) return {};
    tails[count++] = {
        static_cast<uint32_t>(WordAt(keyword.data() + kShortTailOffset, kShortTailBytes)), rule};
  }
  return tails;
}

constexpr std::array<ShortTail, kShortTailCount> kShortTails = FindShortTails();
static_assert(kShortTails[0].Bytes != 0 && kShortTails[1].Bytes != 0 &&
                  (kShortTails[0].Bytes & 0xFFFF) != (kShortTails[1].Bytes & 0xFFFF),
              "the probes compare with exactly two short tails, those of \" CHAT \" and "
              "\" Door \"; another six-byte keyword needs one more compare");

// One load on a little-endian machine, where that order is the tables' own.
uint64_t LoadWord(const char* bytes, size_t count) {
  if constexpr (std::endian::native != std::endian::little) return WordAt(bytes, count);
  if (count == 4) {
    uint32_t word;
    memcpy(&word, bytes, 4);
    return word;
  }
  uint64_t word;
  memcpy(&word, bytes, 8);
  return word;
}

uint32_t LoadWindow(const char* bytes) {
  return static_cast<uint32_t>(LoadWord(bytes, kWindowBytes));
}

int AsRule(int best) { return best == kKeywordRuleCount ? -1 : best; }

// The two ways of comparing a keyword at `start`, which the caller has
// checked to lie in the text: word by word, reading no byte past the
// keyword, or by one or two vector compares, for texts with 16 bytes
// readable past every place a keyword can end.
struct PlainCompare {
  static bool Holds(const char* start, const KeywordForm& keyword) {
    const size_t word_bytes = keyword.WordBytes;
    return LoadWord(start, word_bytes) == keyword.Head &&
           LoadWord(start + keyword.Size - word_bytes, word_bytes) == keyword.Tail &&
           (keyword.Size <= 16 || LoadWord(start + 8, 8) == keyword.Middle);
  }
};

#if defined(__SSE2__)
struct VectorCompare {
  static unsigned EqualBytes(const char* text, const char* keyword) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i wanted = _mm_load_si128(reinterpret_cast<const __m128i*>(keyword));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
  }
  static bool Holds(const char* start, const KeywordForm& keyword) {
    unsigned equal = EqualBytes(start, keyword.Bytes);
    if (keyword.Size > 16) equal |= EqualBytes(start + 16, keyword.Bytes + 16) << 16;
    return (equal & keyword.ByteMask) == keyword.ByteMask;
  }
};
#endif

// Whether the keyword of `rule` starts `offset` bytes before `at` and ends by
// `bound` in `text`.
template <typename Compare>
[[gnu::always_inline]] inline bool HoldsBefore(const char* text, size_t bound, size_t at,
                                               size_t offset, int rule) {
  const KeywordForm& keyword = kKeywordForms[rule];
  if (offset > at || at - offset + keyword.Size > bound) return false;
  return Compare::Holds(text + at - offset, keyword);
}

// The best rule after the windows of the chain at `link`, for the window
// `bytes` at `at`.
template <typename Compare>
[[gnu::always_inline]] inline int BestInChain(const char* text, size_t bound, size_t at,
                                              uint32_t bytes, unsigned link, int best) {
  for (; link != 0; link = kWindowTable.Windows[link - 1].Next) {
    const KeywordWindow& window = kWindowTable.Windows[link - 1];
    if (window.Rule >= best) break;
    if (window.Bytes == bytes &&
        HoldsBefore<Compare>(text, bound, at, window.Offset, window.Rule)) {
      return window.Rule;
    }
  }
  return best;
}

// The best rule after the short tails' keywords, for the three bytes `tail`
// at `at`.
template <typename Compare>
int BestAtShortTail(const char* text, size_t bound, size_t at, uint32_t tail, int best) {
  for (const ShortTail& short_tail : kShortTails) {
    if (short_tail.Bytes == tail && short_tail.Rule < best &&
        HoldsBefore<Compare>(text, bound, at, kShortTailOffset, short_tail.Rule)) {
      best = short_tail.Rule;
    }
  }
  return best;
}

#if defined(__SSE2__)
constexpr size_t kBlockBytes = 16;  // four probes, one SSE2 register

// The vector constants of a block's probes.
struct ProbeConstants {
  __m128i Factors = _mm_set1_epi32(kHighFactor << 16 | kLowFactor);
  __m128i HashMask = _mm_set1_epi32(static_cast<int>(kProbeHashMask));
  // The first two bytes of each short tail, in every 16-bit lane.
  __m128i FirstTail = _mm_set1_epi16(static_cast<short>(kShortTails[0].Bytes & 0xFFFF));
  __m128i SecondTail = _mm_set1_epi16(static_cast<short>(kShortTails[1].Bytes & 0xFFFF));
  __m128i CarriageReturns = _mm_set1_epi8('\r');
};

// The four probes of a block at once: their window hashes, whether any of
// them starts a chain, and a mark for every byte that is a CR or starts two
// bytes of a short tail. Most blocks have neither, and those cost one test.
struct BlockProbe {
  __m128i Hashes;  // in the low 16 bits of each 32-bit lane
  unsigned AnyLink;
  unsigned Marks;
};

[[gnu::always_inline]] inline BlockProbe ProbeBlock(__m128i bytes, const ProbeConstants& vectors) {
  const __m128i hashes = _mm_and_si128(
      _mm_srli_epi32(_mm_madd_epi16(bytes, vectors.Factors), kProbeHashShift), vectors.HashMask);
  const unsigned any_link = kWindowTable.ChainStart[_mm_extract_epi16(hashes, 0)] |
                            kWindowTable.ChainStart[_mm_extract_epi16(hashes, 2)] |
                            kWindowTable.ChainStart[_mm_extract_epi16(hashes, 4)] |
                            kWindowTable.ChainStart[_mm_extract_epi16(hashes, 6)];
  const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(bytes, vectors.FirstTail),
                                                  _mm_cmpeq_epi16(bytes, vectors.SecondTail)),
                                     _mm_cmpeq_epi8(bytes, vectors.CarriageReturns));
  return {hashes, any_link, static_cast<unsigned>(_mm_movemask_epi8(marks))};
}

// Bit 4n is set where the probe n's first two bytes are those of a short
// tail; the third is compared with the tail's keyword.
unsigned TailLanes(__m128i bytes, const ProbeConstants& vectors) {
  const __m128i tails = _mm_or_si128(_mm_cmpeq_epi16(bytes, vectors.FirstTail),
                                     _mm_cmpeq_epi16(bytes, vectors.SecondTail));
  return static_cast<unsigned>(_mm_movemask_epi8(tails)) & 0x1111;
}

unsigned CarriageReturnBits(__m128i bytes, const ProbeConstants& vectors) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, vectors.CarriageReturns)));
}

// The probe at `at`, whose window hashed to `hash`, for keywords that end
// by `bound`.
[[gnu::always_inline]] inline int BestAtProbe(const char* text, size_t bound, size_t at, int hash,
                                              int best) {
  const unsigned link = kWindowTable.ChainStart[hash];
  if (link == 0) return best;
  return BestInChain<VectorCompare>(text, bound, at, LoadWindow(text + at), link, best);
}

// The probes of a block that found a chain or a short tail: `hashes` as
// ProbeBlock gives them, `tail_lanes` as TailLanes does. Keywords must end by
// `bound`.
[[gnu::noinline]] int BestInHitBlock(const char* text, size_t bound, size_t block, __m128i hashes,
                                     unsigned tail_lanes, int best) {
  if (tail_lanes != 0) [[unlikely]] {
    for (; tail_lanes != 0; tail_lanes &= tail_lanes - 1) {
      const size_t at = block + static_cast<size_t>(std::countr_zero(tail_lanes));
      best = BestAtShortTail<VectorCompare>(text, bound, at, LoadWindow(text + at) & kShortTailMask,
                                            best);
    }
  }
  best = BestAtProbe(text, bound, block, _mm_extract_epi16(hashes, 0), best);
  best = BestAtProbe(text, bound, block + kProbeStride, _mm_extract_epi16(hashes, 2), best);
  best = BestAtProbe(text, bound, block + 2 * kProbeStride, _mm_extract_epi16(hashes, 4), best);
  return BestAtProbe(text, bound, block + 3 * kProbeStride, _mm_extract_epi16(hashes, 6), best);
}

// ScanLine for a text that holds `text_capacity` + 16 bytes or more: each
// block from the line's start is probed and searched for a CR at once, up to
// the block that holds the line end or the last that a keyword within the
// first `text_capacity` bytes can start in. Every load stays within the
// first `text_capacity` + 16 bytes.
[[gnu::noinline]] LineScan ScanLineInBlocks(const char* text, size_t size, size_t text_capacity) {
  const ProbeConstants vectors;
  int best = kKeywordRuleCount;
  size_t block = 0;
  for (;;) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + block));
    const BlockProbe probe = ProbeBlock(bytes, vectors);
    if ((probe.AnyLink | probe.Marks) != 0) [[unlikely]] {
      const unsigned line_end = CarriageReturnBits(bytes, vectors);
      const size_t length =
          line_end != 0 ? block + static_cast<size_t>(std::countr_zero(line_end)) : size;
      const unsigned tail_lanes = TailLanes(bytes, vectors);
      if ((probe.AnyLink | tail_lanes) != 0) {
        // A keyword holds no CR, so one that ends by the block's line end,
        // or by the capacity where the block has none, lies in the line.
        best = BestInHitBlock(text, std::min(length, text_capacity), block, probe.Hashes,
                              tail_lanes, best);
      }
      if (line_end != 0) return {length, AsRule(best)};
    }
    block += kBlockBytes;
    // The probes so far reach every keyword that starts up to block - 4.
    if (block - kProbeStride + kShortestKeyword >= text_capacity) break;
  }
  const void* cr = memchr(text + block, '\r', size - block);
  return {cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - text) : size,
          AsRule(best)};
}
#endif

}  // namespace

int FirstMatchingRuleByTableWalk(std::string_view text) {
  for (int index = 0; index < kKeywordRuleCount; ++index) {
    if (text.find(KeywordRules[index].Keyword) != std::string_view::npos) return index;
  }
  return -1;
}

int FirstMatchingRule(std::string_view text) {
  const char* data = text.data();
  const size_t size = text.size();
  int best = kKeywordRuleCount;
  for (size_t at = 0; at + kShortTailBytes <= size; at += kProbeStride) {
    const uint32_t tail = static_cast<uint32_t>(WordAt(data + at, kShortTailBytes));
    if (tail == kShortTails[0].Bytes || tail == kShortTails[1].Bytes) {
      best = BestAtShortTail<PlainCompare>(data, size, at, tail, best);
    }
    if (at + kWindowBytes > size) break;
    const uint32_t bytes = LoadWindow(data + at);
    const unsigned link = kWindowTable.ChainStart[ProbeHash(bytes)];
    if (link != 0) best = BestInChain<PlainCompare>(data, size, at, bytes, link, best);
  }
  return AsRule(best);
}

LineScan ScanLine(std::string_view text, size_t text_capacity) {
#if defined(__SSE2__)
  // The second test, for a capacity so large that the sum wraps, folds away
  // for the constant capacity that callers pass.
  const size_t needed = text_capacity + kBlockBytes;
  if (needed > text_capacity && text.size() >= needed) {
    return ScanLineInBlocks(text.data(), text.size(), text_capacity);
  }
#endif
  const size_t cr = text.find('\r');
  const size_t length = cr == std::string_view::npos ? text.size() : cr;
  return {length, FirstMatchingRule(text.substr(0, std::min(length, text_capacity)))};
}
