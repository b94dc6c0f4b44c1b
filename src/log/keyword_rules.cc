#include "log/keyword_rules.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// The fast search probes the text only at positions 0, 3, 6, ... Every
// keyword has at least kShortestKeyword bytes, so wherever one starts, a probe
// lands on its first, second or third byte and the kWindowBytes bytes from
// there lie inside it. A hash of those bytes picks the chain of (rule,
// offset) windows to confirm by comparing the whole keyword.
constexpr size_t kWindowBytes = 4;
constexpr size_t kProbeStride = 3;
constexpr size_t kShortestKeyword = kWindowBytes + kProbeStride - 1;
constexpr int kHashBits = 13;
constexpr int kWindowCount = kKeywordRuleCount * static_cast<int>(kProbeStride);

struct KeywordWindow {
  uint32_t Bytes = 0;   // the window's bytes, first byte lowest
  uint8_t Rule = 0;
  uint8_t Offset = 0;   // where the window starts in the keyword
  uint8_t Next = 0;     // 1-based index of the next window in the chain; 0 ends it
};

struct WindowTable {
  uint8_t ChainStart[1 << kHashBits] = {};  // 1-based window index; 0: no window
  KeywordWindow Windows[kWindowCount] = {};
};

constexpr uint32_t WindowAt(const char* bytes) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
}

constexpr uint32_t HashOf(uint32_t window) { return (window * 0x9E3779B1u) >> (32 - kHashBits); }

// Windows are linked in rule order, so a chain can be left at the first rule
// that comes no earlier than the best match so far.
constexpr WindowTable BuildWindowTable() {
  WindowTable table;
  int count = 0;
  for (int rule = kKeywordRuleCount - 1; rule >= 0; --rule) {
    const std::string_view keyword = KeywordRules[rule].Keyword;
    for (size_t offset = kProbeStride; offset-- > 0;) {
      KeywordWindow& window = table.Windows[count];
      window.Bytes = WindowAt(keyword.data() + offset);
      window.Rule = static_cast<uint8_t>(rule);
      window.Offset = static_cast<uint8_t>(offset);
      const uint32_t hash = HashOf(window.Bytes);
      window.Next = table.ChainStart[hash];
      table.ChainStart[hash] = static_cast<uint8_t>(++count);
    }
  }
  return table;
}

constexpr bool EveryKeywordFitsTheSearch() {
  for (const KeywordRule& rule : KeywordRules) {
    if (rule.Keyword.size() < kShortestKeyword || rule.Keyword.size() > 24) return false;
  }
  return true;
}
static_assert(EveryKeywordFitsTheSearch(),
              "the probes need keywords of 6 to 24 bytes: 6 for the probe stride, 24 for the "
              "three words that confirm a keyword");

constexpr WindowTable kWindowTable = BuildWindowTable();

// A keyword as up to three words of its bytes, so that confirming it takes a
// few loads and no call: its first and its last 8 bytes (4 for a keyword
// shorter than 8), overlapping for short keywords, and for one longer than 16
// also the 8 bytes after the first word.
struct KeywordWords {
  uint64_t Head = 0;
  uint64_t Middle = 0;
  uint64_t Tail = 0;
  uint8_t Size = 0;
  uint8_t WordBytes = 0;  // 8, or 4 for keywords shorter than 8 bytes
};

constexpr uint64_t WordAt(const char* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t index = 0; index < count; ++index) {
    word |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[index])) << (8 * index);
  }
  return word;
}

constexpr std::array<KeywordWords, kKeywordRuleCount> BuildKeywordWords() {
  std::array<KeywordWords, kKeywordRuleCount> table;
  for (int rule = 0; rule < kKeywordRuleCount; ++rule) {
    const std::string_view keyword = KeywordRules[rule].Keyword;
    KeywordWords& words = table[rule];
    words.Size = static_cast<uint8_t>(keyword.size());
    words.WordBytes = keyword.size() < 8 ? 4 : 8;
    words.Head = WordAt(keyword.data(), words.WordBytes);
    words.Tail = WordAt(keyword.data() + keyword.size() - words.WordBytes, words.WordBytes);
    if (keyword.size() > 16) words.Middle = WordAt(keyword.data() + 8, 8);
  }
  return table;
}

constexpr std::array<KeywordWords, kKeywordRuleCount> kKeywordWords = BuildKeywordWords();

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

bool HoldsAt(std::string_view text, size_t start, const KeywordWords& keyword) {
  if (start + keyword.Size > text.size()) return false;
  const char* at = text.data() + start;
  const size_t word_bytes = keyword.WordBytes;
  return LoadWord(at, word_bytes) == keyword.Head &&
         LoadWord(at + keyword.Size - word_bytes, word_bytes) == keyword.Tail &&
         (keyword.Size <= 16 || LoadWord(at + 8, 8) == keyword.Middle);
}

// Walks the chain of windows that hashed like the text's bytes at `at`.
[[gnu::noinline]] int BestInChain(std::string_view text, size_t at, uint32_t bytes, int link,
                                  int best) {
  while (link != 0) {
    const KeywordWindow& window = kWindowTable.Windows[link - 1];
    if (window.Rule >= best) break;
    if (window.Bytes == bytes && window.Offset <= at &&
        HoldsAt(text, at - window.Offset, kKeywordWords[window.Rule])) {
      best = window.Rule;
    }
    link = window.Next;
  }
  return best;
}

}  // namespace

int FirstMatchingRuleByTableWalk(std::string_view text) {
  for (int index = 0; index < kKeywordRuleCount; ++index) {
    if (text.find(KeywordRules[index].Keyword) != std::string_view::npos) return index;
  }
  return -1;
}

int FirstMatchingRule(std::string_view text) {
  int best = kKeywordRuleCount;
  size_t at = 0;
  // Two probes a round, so that most rounds take one test for both.
  for (; at + kProbeStride + kWindowBytes <= text.size(); at += 2 * kProbeStride) {
    const uint32_t first = WindowAt(text.data() + at);
    const uint32_t second = WindowAt(text.data() + at + kProbeStride);
    const int first_link = kWindowTable.ChainStart[HashOf(first)];
    const int second_link = kWindowTable.ChainStart[HashOf(second)];
    if ((first_link | second_link) != 0) [[unlikely]] {
      if (first_link != 0) best = BestInChain(text, at, first, first_link, best);
      if (second_link != 0) best = BestInChain(text, at + kProbeStride, second, second_link, best);
    }
  }
  if (at + kWindowBytes <= text.size()) {
    const uint32_t bytes = WindowAt(text.data() + at);
    const int link = kWindowTable.ChainStart[HashOf(bytes)];
    if (link != 0) best = BestInChain(text, at, bytes, link, best);
  }
  return best == kKeywordRuleCount ? -1 : best;
}
