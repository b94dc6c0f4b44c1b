#pragma once

// The keyword matcher's tables, built from KeywordRules at compile time, and
// the compares of a candidate against them. Used by log/keyword_matcher.cc
// alone; a header so that the compares inline into its loops.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "log/count/keyword_rules.h"

namespace keyword_fingerprints {

// Each keyword is known by three of its bytes, its fingerprint, and sits in
// one of eight buckets. For every byte value and every one of the three
// fingerprint places, a table of its low and one of its high half (nibble)
// holds a bit per bucket that has a fingerprint with that half there. A text
// position whose three bytes pass all six tables for some bucket is a
// candidate; the keywords with its three bytes are then compared whole. The
// vector ways look the halves up for 16 or 32 positions with one byte
// shuffle each.
inline constexpr size_t kFingerprintBytes = 3;
inline constexpr int kBucketCount = 8;

struct Fingerprint {
  uint8_t Offset;  // where the three bytes start in the keyword
  uint8_t Bucket;
};

// Picked by hand for bytes that ordinary log text seldom holds in that
// order (upper-case names are common, so the upper-case keywords go by
// bytes around a blank); a bucket gathers fingerprints of alike bytes, for
// the halves of unlike ones combine into false candidates. The speeds go by
// their digits.
inline constexpr Fingerprint kFingerprints[kKeywordRuleCount] = {
    {3, 0}, {3, 0}, {3, 1}, {3, 1}, {3, 1},  // at 1200, 2400, 4800, 7200, 9600
    {3, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0},  // at 12000, 14400, 16800, 19200, 21600
    {3, 0}, {3, 0}, {3, 0}, {3, 1}, {3, 1},  // at 24000, 26400, 28800, 33600, 31200
    {1, 2},                                  // " Uploaded ": Upl
    {3, 3},                                  // " Downloaded ": wnl
    {1, 4},                                  // "ANSI Color ": NSI
    {1, 2}, {0, 2},                          // " Public ", "Public Message ": Pub
    {3, 3},                                  // " Non-Public ": n-P
    {0, 2},                                  // "Private Message ": Pri
    {3, 7},                                  // " CHAT ": "AT "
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
    {1, 7},                                  // "RIP Color": "IP "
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

inline constexpr NibbleTables kTables = BuildNibbleTables();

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

inline constexpr std::array<KeywordWords, kKeywordRuleCount> kKeywordWords = BuildKeywordWords();
static_assert([] {
  for (const KeywordRule& rule : KeywordRules) {
    if (rule.Keyword.size() < 4 || rule.Keyword.size() > 24) return false;
  }
  return true;
}(), "the compare takes keywords of 4 to 24 bytes");

// One load where the machine's byte order is the words' own.
inline uint64_t LoadWord(const char* bytes, size_t count) {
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

[[gnu::always_inline]] inline bool HoldsKeyword(const char* start,
                                              const KeywordWords& keyword) {
  const size_t word_bytes = keyword.WordBytes;
  return LoadWord(start, word_bytes) == keyword.Head &&
         LoadWord(start + keyword.Size - word_bytes, word_bytes) == keyword.Tail &&
         (keyword.Size <= 16 || LoadWord(start + 8, 8) == keyword.Middle);
}

// The rules by their fingerprint's bytes, for a marked candidate: a table
// with a slot for each fingerprint, found from its bytes by a multiplier
// that gives no two fingerprints the same slot.
inline constexpr int kPrintSlots = 256;
inline constexpr int kRulesPerPrint = 4;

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

inline constexpr uint32_t kPrintMultiplier = FindPrintMultiplier();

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

inline constexpr std::array<PrintSlot, kPrintSlots> kPrintSlotTable = BuildPrintSlots();
static_assert([] {
  for (const PrintSlot& slot : kPrintSlotTable) {
    if (slot.Count > kRulesPerPrint) return false;
  }
  return true;
}(), "at most four keywords share a fingerprint");

// The best rule so far after the keywords whose fingerprint is the three
// bytes at `at` and that lie whole in `text`. `best` is kKeywordRuleCount
// while none is found.
inline int ConfirmByPrint(std::string_view text, size_t at, int best) {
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

inline int AsRule(int best) { return best == kKeywordRuleCount ? -1 : best; }

inline unsigned BucketsAt(const char* bytes) {
  unsigned buckets = 0xFF;
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    const auto byte = static_cast<uint8_t>(bytes[place]);
    buckets &= kTables.Low[place][byte & 15] & kTables.High[place][byte >> 4];
  }
  return buckets;
}

}  // namespace keyword_fingerprints
