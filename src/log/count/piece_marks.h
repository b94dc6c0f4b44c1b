#pragma once

// The one pass over a buffer's bytes that the count takes its lines from:
// for each 64 bytes, a word of bits for the line ends (CR or LF), their last
// bytes (an LF, or a CR with no LF after it), the keyword candidates (the
// fingerprint filter of keyword_fingerprints.h) and the call candidates (a
// 'd' with an 'l' two bytes before it and a 't' three bytes on, as in
// "called at" and not in "Connected at"). Each way of the processor lives in
// a file of its own (piece_marks_portable.cc, _ssse3.cc, _avx2.cc); they
// give the same bits, and tests force each in turn.

#include <cstddef>
#include <cstdint>

#include "log/count/keyword_matcher.h"

/// Where the marks go, bit n % 64 of word n / 64 for byte n. Any but Keys
/// may be null, and is then not marked.
struct PieceMarks {
  uint64_t* LineEnds = nullptr;
  uint64_t* LineLasts = nullptr;
  uint64_t* Keys = nullptr;
  uint64_t* Calls = nullptr;
};

/// Bytes past `size` that the marking reads: the marks of the last word's
/// positions past `size` depend on them, so the caller bounds its use of
/// the marks by its text's end. A word's marks are finished with the next
/// word's bytes; the keyword candidates alone (Keys the only marks asked
/// for) read no more than kMatcherReadAhead.
constexpr size_t kMarkReadAhead = 192;
static_assert(kMarkReadAhead >= kMatcherReadAhead);

/// Marks `size` bytes from `bytes`, rounded up to whole words of 64, by the
/// way `kind` (the portable way where the processor lacks it).
void MarkPieceBytes(MatcherKind kind, const char* bytes, size_t size, const PieceMarks& marks);

/// The ways themselves, for the dispatch above.
void MarkPieceBytesPortable(const char* bytes, size_t size, const PieceMarks& marks);
void MarkPieceBytesSsse3(const char* bytes, size_t size, const PieceMarks& marks);
void MarkPieceBytesAvx2(const char* bytes, size_t size, const PieceMarks& marks);
