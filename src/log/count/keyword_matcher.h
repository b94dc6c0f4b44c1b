#pragma once

// The first keyword of one text, by the count's own filter and confirmation
// (keyword_fingerprints.h), and the choice of the way of marking (AVX2,
// SSSE3 or portable) that the count takes, which tests force.

#include <cstddef>
#include <cstdint>
#include <string_view>

/// The ways the matcher can filter a text, the fastest the processor has
/// being taken by default.
enum class MatcherKind {
  Portable,  // one position at a time, any processor
  Ssse3,     // 16 positions at a time
  Avx2,      // 32 positions at a time
};

/// Bytes past a text's end that MarkCandidates and
/// FirstMatchingRuleInPaddedText may load (and never use): the marks go by
/// whole words of 64 positions, and each position loads its next two bytes.
/// Callers that keep this much readable slack behind their buffer save the
/// copy that FirstMatchingRule makes of a text.
constexpr size_t kMatcherReadAhead = 128;

/// Index of the first rule of KeywordRules whose keyword occurs in `text`,
/// or -1: the table walk's answer, found by MarkCandidates over a copy of
/// the text and FirstMatchingRuleOfMarked.
int FirstMatchingRule(std::string_view text);

/// The same for a text whose `kMatcherReadAhead` bytes after its end can be
/// read.
int FirstMatchingRuleInPaddedText(std::string_view text);

/// For a buffer searched line by line: marks in `marks` every position of
/// `text` (which has kMatcherReadAhead readable bytes after its `size`) where
/// a keyword's fingerprint may start, bit n % 64 of word n / 64 for byte n,
/// in one pass over the whole buffer. `marks` takes size / 64 + 1 words.
void MarkCandidates(const char* text, size_t size, uint64_t* marks);

/// FirstMatchingRule of `text`, whose bytes MarkCandidates marked from bit
/// `first_mark` of `marks` on: only the marked positions are looked at.
int FirstMatchingRuleOfMarked(std::string_view text, const uint64_t* marks, size_t first_mark);

/// The same by a chosen way, for tests. MatcherAvailable tells whether this
/// processor has it; where it does not, the portable way answers.
int FirstMatchingRuleBy(MatcherKind kind, std::string_view text);
bool MatcherAvailable(MatcherKind kind);

/// The way MarkCandidates and the count's other marks take: the fastest this
/// processor has, unless ForceMatcherKind chose another (the portable way
/// where the processor lacks it). For tests, since a machine always picks
/// its widest.
MatcherKind CountingMatcherKind();
void ForceMatcherKind(MatcherKind kind);
void UseFastestMatcherKind();
