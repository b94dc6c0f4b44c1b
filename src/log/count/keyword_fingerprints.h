#pragma once

// The keyword filter's tables, built from KeywordRules at compile time, and
// the confirmation of a candidate against them, without a branch.
//
// Each keyword is known by three of its bytes, its fingerprint, and sits in
// one of eight buckets. For every one of the three fingerprint places, a
// table of the byte's low and one of its high half (nibble) holds a bit per
// bucket that has a fingerprint with that half there. A text position whose
// three bytes pass all six tables for some bucket is a candidate (the
// vector ways look the halves up for 16 or 32 positions with one byte
// shuffle each, in the manner of the Teddy matcher). A candidate's three
// bytes are then hashed to a pair of keywords, and both are compared whole
// with masked 8-byte words: at most two keywords share a slot, so the
// confirmation is the same few instructions for every candidate.
//
// Included by the marking ways (piece_marks_*.cc), the line loop
// (piece_lines.cc) and the matcher (keyword_matcher.cc); a header so that
// the compares inline into their loops. The offsets and buckets below are
// chosen by bench/keyword_layout.cc.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "log/count/keyword_rules.h"

namespace keyword_fingerprints {

inline constexpr size_t kFingerprintBytes = 3;
inline constexpr int kBucketCount = 8;
/// The rule number that stands for none: above every rule, so the smallest wins.
inline constexpr int kNoRule = kKeywordRuleCount;

struct Fingerprint {
  uint8_t Offset;  // where the three bytes start in the keyword
  uint8_t Bucket;
};

// Bytes that ordinary log text seldom holds in that order; a bucket gathers
// fingerprints of alike bytes, for the halves of unlike ones combine into
// false candidates. Chosen by bench/keyword_layout.cc on a generated log and
// checked on one of another seed: 15.8 candidates per 1,000 bytes on both,
// against 20.0 for the layout picked by hand before.
inline constexpr Fingerprint kFingerprints[kKeywordRuleCount] = {
    {3, 0}, {3, 0}, {3, 1}, {3, 4}, {3, 1},  // at 1200, 2400, 4800, 7200, 9600
    {3, 0}, {3, 0}, {3, 0}, {4, 0}, {4, 0},  // at 12000, 14400, 16800, 19200, 21600
    {3, 0}, {3, 0}, {3, 0}, {4, 1}, {3, 1},  // at 24000, 26400, 28800, 33600, 31200
    {1, 2},                                  // " Uploaded ": Upl
    {2, 1},                                  // " Downloaded ": Dow
    {1, 4},                                  // "ANSI Color ": NSI
    {1, 2}, {0, 2},                          // " Public ", "Public Message ": Pub
    {3, 3},                                  // " Non-Public ": n-P
    {0, 2},                                  // "Private Message ": Pri
    {3, 7},                                  // " CHAT ": "AT "
    {2, 3},                                  // " Comment ": omm
    {1, 0},                                  // " Incorrect": Inc
    {1, 6},                                  // " Door ": Doo
    {8, 5},                                  // "Opened DOOR": OOR
    {3, 4},                                  // " LAKOTA ": KOT
    {6, 5},                                  // " NEW USER ": SER
    {1, 6},                                  // " Bulletin ": Bul
    {0, 6},                                  // "Error Correction": Err
    {0, 6},                                  // "Batch transfer": Bat
    {8, 3},                                  // "Message deleted": del
    {0, 2},                                  // "Special message sent": Spe
    {0, 7}, {0, 7},                          // "Changed phone", "Changed password": Cha
    {0, 7},                                  // "Security level changed": Sec
    {0, 7},                                  // "No activity log": "No "
    {1, 7},                                  // "RIP Color": "IP "
    {0, 5},                                  // "FOR SYSOP ONLY": FOR
};

struct alignas(32) NibbleTables {
  uint8_t Low[kFingerprintBytes][16] = {};
  uint8_t High[kFingerprintBytes][16] = {};
};

constexpr NibbleTables BuildNibbleTables(const Fingerprint (&prints)[kKeywordRuleCount]) {
  NibbleTables tables;
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const uint8_t bit = static_cast<uint8_t>(1u << prints[rule].Bucket);
    for (size_t place = 0; place < kFingerprintBytes; ++place) {
      const auto byte =
          static_cast<uint8_t>(KeywordRules[rule].Keyword[prints[rule].Offset + place]);
      tables.Low[place][byte & 15] |= bit;
      tables.High[place][byte >> 4] |= bit;
    }
  }
  return tables;
}

inline constexpr NibbleTables kTables = BuildNibbleTables(kFingerprints);

/// The buckets whose fingerprints the three bytes at `bytes` may be: the
/// portable filter, one position at a time.
inline unsigned BucketsAt(const NibbleTables& tables, const char* bytes) {
  unsigned buckets = 0xFF;
  for (size_t place = 0; place < kFingerprintBytes; ++place) {
    const auto byte = static_cast<uint8_t>(bytes[place]);
    buckets &= tables.Low[place][byte & 15] & tables.High[place][byte >> 4];
  }
  return buckets;
}

// A keyword as the compare takes it: up to 24 bytes in three words, each
// with a mask of the bytes that count.
inline constexpr size_t kCompareWords = 3;
struct KeywordEntry {
  uint64_t Word[kCompareWords] = {};
  uint64_t Mask[kCompareWords] = {};
  uint32_t Offset = 0;  // of its fingerprint
  uint32_t Size = 0;
  int32_t Rule = kNoRule;  // kNoRule for an empty entry, which never counts
  uint32_t Print = 0;      // the fingerprint's bytes, first byte lowest
};

constexpr uint64_t WordOf(std::string_view bytes) {
  uint64_t word = 0;
  for (size_t index = 0; index < bytes.size() && index < 8; ++index) {
    word |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[index])) << (8 * index);
  }
  return word;
}

constexpr KeywordEntry EntryOf(int rule, const Fingerprint& print) {
  const std::string_view keyword = KeywordRules[rule].Keyword;
  KeywordEntry entry;
  for (size_t word = 0; word < kCompareWords; ++word) {
    const size_t from = std::min(keyword.size(), 8 * word);
    const std::string_view part = keyword.substr(from, 8);
    entry.Word[word] = WordOf(part);
    entry.Mask[word] = part.size() >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * part.size())) - 1;
  }
  entry.Offset = print.Offset;
  entry.Size = static_cast<uint32_t>(keyword.size());
  entry.Rule = rule;
  entry.Print = static_cast<uint32_t>(WordOf(keyword.substr(print.Offset, kFingerprintBytes)));
  return entry;
}

static_assert([] {
  for (const KeywordRule& rule : KeywordRules) {
    if (rule.Keyword.size() < kFingerprintBytes || rule.Keyword.size() > 8 * kCompareWords) {
      return false;
    }
  }
  return true;
}(), "the compare takes keywords of 3 to 24 bytes");

// The pairs of keywords, found from a candidate's three bytes by a
// multiplier into 256 slots, each slot naming its pair (pair 0 empty).
inline constexpr int kSlots = 256;
inline constexpr int kPairs = kKeywordRuleCount + 1;

struct KeywordPair {
  KeywordEntry Entry[2];
};

struct ConfirmTables {
  uint8_t PairOfSlot[kSlots] = {};
  KeywordPair Pairs[kPairs] = {};
  bool Fits = true;  // no slot holds more than two keywords
};

constexpr uint32_t kPrintMultiplier = 0x9E3779B1u;

constexpr size_t SlotOf(uint32_t print) {
  return static_cast<uint32_t>(print * kPrintMultiplier) >> 24;
}

constexpr ConfirmTables BuildConfirmTables(const Fingerprint (&prints)[kKeywordRuleCount]) {
  ConfirmTables tables;
  int used = 1;
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const KeywordEntry entry = EntryOf(rule, prints[rule]);
    const size_t slot = SlotOf(entry.Print);
    if (tables.PairOfSlot[slot] == 0) tables.PairOfSlot[slot] = static_cast<uint8_t>(used++);
    KeywordPair& pair = tables.Pairs[tables.PairOfSlot[slot]];
    // In table order, so a pair's first keyword is its first rule.
    if (pair.Entry[0].Rule == kNoRule) {
      pair.Entry[0] = entry;
    } else if (pair.Entry[1].Rule == kNoRule) {
      pair.Entry[1] = entry;
    } else {
      tables.Fits = false;
    }
  }
  return tables;
}

inline constexpr ConfirmTables kConfirm = BuildConfirmTables(kFingerprints);
static_assert(kConfirm.Fits, "at most two keywords share a slot");

[[gnu::always_inline]] inline uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// `rule` where the entry's keyword lies at the candidate `at` of the line
// starting at `line` and ends by `end`, else `best`; the smaller of the two.
[[gnu::always_inline]] inline int ConfirmEntry(const KeywordEntry& entry, const char* base,
                                               size_t line, size_t at, size_t end, int best) {
  const size_t into = at - line;
  // Where the keyword would start before the line, the line's start is
  // loaded instead, and nothing counts.
  const size_t start = at - std::min<size_t>(entry.Offset, into);
  const char* bytes = base + start;
  const uint64_t differ = ((LoadWord(bytes) ^ entry.Word[0]) & entry.Mask[0]) |
                          ((LoadWord(bytes + 8) ^ entry.Word[1]) & entry.Mask[1]) |
                          ((LoadWord(bytes + 16) ^ entry.Word[2]) & entry.Mask[2]);
  // One test, no branch: a candidate's outcome is not foreseeable.
  const bool holds = (differ == 0) & (into >= entry.Offset) & (start + entry.Size <= end);
  // Selected by a mask, as the compiler would otherwise branch.
  const int found = kNoRule + ((entry.Rule - kNoRule) & -static_cast<int>(holds));
  return std::min(best, found);
}

/// The first rule (the smallest number, or `best` where that is smaller)
/// whose keyword has its fingerprint at `at` of `base`, lies in the line
/// from `line` on and ends at or before `end`. Reads 24 bytes from up to 21
/// bytes before `at` but never before `line`.
[[gnu::always_inline]] inline int ConfirmCandidate(const char* base, size_t line, size_t at,
                                                   size_t end, int best) {
  uint32_t print;
  memcpy(&print, base + at, sizeof print);
  if constexpr (std::endian::native != std::endian::little) print = __builtin_bswap32(print);
  const KeywordPair& pair = kConfirm.Pairs[kConfirm.PairOfSlot[SlotOf(print & 0xFFFFFF)]];
  best = ConfirmEntry(pair.Entry[0], base, line, at, end, best);
  return ConfirmEntry(pair.Entry[1], base, line, at, end, best);
}

/// Bytes a confirmation may read past its candidate.
inline constexpr size_t kConfirmReadAhead = 8 * kCompareWords;

}  // namespace keyword_fingerprints
