// The dispatch to the marking way the count takes (see piece_marks.h).

#include "log/count/piece_marks.h"

void MarkPieceBytes(MatcherKind kind, const char* bytes, size_t size, const PieceMarks& marks) {
#if defined(__x86_64__) || defined(__i386__)
  if (kind == MatcherKind::Avx2 && MatcherAvailable(MatcherKind::Avx2)) {
    return MarkPieceBytesAvx2(bytes, size, marks);
  }
  if (kind == MatcherKind::Ssse3 && MatcherAvailable(MatcherKind::Ssse3)) {
    return MarkPieceBytesSsse3(bytes, size, marks);
  }
#endif
  MarkPieceBytesPortable(bytes, size, marks);
}
