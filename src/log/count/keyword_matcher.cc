// The keyword matcher of one text: the marking pass of the count over its
// bytes (keyword candidates only), then each candidate confirmed by
// keyword_fingerprints.h. The count itself marks and confirms whole
// buffers (piece_lines.cc); this is the same filter for a single line.

#include "log/count/keyword_matcher.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "log/count/keyword_fingerprints.h"
#include "log/count/piece_marks.h"

namespace {

using keyword_fingerprints::ConfirmCandidate;
using keyword_fingerprints::kFingerprintBytes;
using keyword_fingerprints::kNoRule;

MatcherKind FastestKind() {
  for (MatcherKind kind : {MatcherKind::Avx2, MatcherKind::Ssse3}) {
    if (MatcherAvailable(kind)) return kind;
  }
  return MatcherKind::Portable;
}

// The way the count takes; tests force each in turn.
std::atomic<MatcherKind> g_kind{FastestKind()};

// Texts up to this long are marked in a copy on the stack: a line's first
// 80 characters always are.
constexpr size_t kCopied = 256;

void MarkKeys(MatcherKind kind, const char* text, size_t size, uint64_t* marks) {
  PieceMarks keys;
  keys.Keys = marks;
  MarkPieceBytes(kind, text, size, keys);
}

// The marks of `text`, read from `readable` (the same bytes with the
// read-ahead behind them), then the marked positions compared.
int MatchMarked(MatcherKind kind, const char* readable, std::string_view text, uint64_t* marks) {
  MarkKeys(kind, readable, text.size(), marks);
  return FirstMatchingRuleOfMarked(std::string_view(readable, text.size()), marks, 0);
}

int MatchWithCopy(MatcherKind kind, std::string_view text) {
  if (text.size() <= kCopied) {
    alignas(64) char padded[kCopied + kMatcherReadAhead];
    uint64_t marks[kCopied / 64 + 1];
    memcpy(padded, text.data(), text.size());
    memset(padded + text.size(), 0, kMatcherReadAhead);
    return MatchMarked(kind, padded, text, marks);
  }
  std::vector<char> padded(text.size() + kMatcherReadAhead, 0);
  memcpy(padded.data(), text.data(), text.size());
  std::vector<uint64_t> marks(text.size() / 64 + 1);
  return MatchMarked(kind, padded.data(), text, marks.data());
}

}  // namespace

bool MatcherAvailable(MatcherKind kind) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (kind == MatcherKind::Avx2) return __builtin_cpu_supports("avx2");
  if (kind == MatcherKind::Ssse3) return __builtin_cpu_supports("ssse3");
#endif
  return kind == MatcherKind::Portable;
}

int FirstMatchingRule(std::string_view text) { return MatchWithCopy(CountingMatcherKind(), text); }

int FirstMatchingRuleInPaddedText(std::string_view text) {
  if (text.size() > kCopied) return FirstMatchingRule(text);
  uint64_t marks[kCopied / 64 + 1];
  return MatchMarked(CountingMatcherKind(), text.data(), text, marks);
}

int FirstMatchingRuleBy(MatcherKind kind, std::string_view text) {
  return MatchWithCopy(MatcherAvailable(kind) ? kind : MatcherKind::Portable, text);
}

void MarkCandidates(const char* text, size_t size, uint64_t* marks) {
  MarkKeys(CountingMatcherKind(), text, size, marks);
}

int FirstMatchingRuleOfMarked(std::string_view text, const uint64_t* marks, size_t first_mark) {
  if (text.size() < kFingerprintBytes) return -1;
  const size_t positions = text.size() - kFingerprintBytes + 1;
  int best = kNoRule;
  for (size_t from = 0; from < positions; from += 64) {
    const size_t bit = first_mark + from;
    const size_t shift = bit % 64;
    uint64_t word = marks[bit / 64] >> shift;
    if (shift != 0) word |= marks[bit / 64 + 1] << (64 - shift);
    if (positions - from < 64) word &= (uint64_t{1} << (positions - from)) - 1;
    for (; word != 0; word &= word - 1) {
      const size_t at = from + static_cast<size_t>(std::countr_zero(word));
      best = ConfirmCandidate(text.data(), 0, at, text.size(), best);
    }
  }
  return best == kNoRule ? -1 : best;
}

MatcherKind CountingMatcherKind() { return g_kind.load(std::memory_order_relaxed); }

void ForceMatcherKind(MatcherKind kind) {
  g_kind.store(MatcherAvailable(kind) ? kind : MatcherKind::Portable, std::memory_order_relaxed);
}

void UseFastestMatcherKind() { g_kind.store(FastestKind(), std::memory_order_relaxed); }
