// libFuzzer target: every way of the keyword matcher must give the table
// walk's answer for any text, whole and cut to a line text's 80 characters,
// and the padded and the marked entries the same where the text lies in a
// padded buffer.
// Build with -DCALLSUMS_FUZZ=ON and clang; run as
//   build-fuzz/keyword_rules_fuzz -dict=fuzz/keyword_rules.dict fuzz/corpus/keyword_rules

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "log/count/keyword_matcher.h"
#include "log/count/keyword_rules.h"
#include "support/reference_count.h"

namespace {

constexpr size_t kLineTextBytes = 80;

void Check(std::string_view text) {
  const int expected = FirstMatchingRuleByTableWalk(text);
  for (MatcherKind kind : {MatcherKind::Portable, MatcherKind::Ssse3, MatcherKind::Avx2}) {
    const int found = FirstMatchingRuleBy(kind, text);
    if (found != expected) {
      fprintf(stderr, "%zu bytes: table walk gives rule %d, matcher %d gives %d\n", text.size(),
              expected, static_cast<int>(kind), found);
      abort();
    }
  }
  // Bytes after the text that hold keywords, which must not be found.
  std::vector<char> padded(text.size() + kMatcherReadAhead, ' ');
  memcpy(padded.data(), text.data(), text.size());
  memcpy(padded.data() + text.size(), "at 1200  CHAT  Door RIP Color", 29);
  const int in_padded = FirstMatchingRuleInPaddedText(std::string_view(padded.data(), text.size()));
  if (in_padded != expected) {
    fprintf(stderr, "%zu bytes: table walk gives rule %d, padded text %d\n", text.size(),
            expected, in_padded);
    abort();
  }
  // Marked in one pass from a few bytes before the text, as a read buffer is.
  constexpr size_t kBefore = 7;
  std::vector<char> buffer(kBefore + text.size() + 64 + kMatcherReadAhead, ' ');
  memcpy(buffer.data() + kBefore, text.data(), text.size());
  std::vector<uint64_t> marks(buffer.size() / 64 + 1);
  MarkCandidates(buffer.data(), kBefore + text.size(), marks.data());
  const int marked = FirstMatchingRuleOfMarked(
      std::string_view(buffer.data() + kBefore, text.size()), marks.data(), kBefore);
  if (marked != expected) {
    fprintf(stderr, "%zu bytes: table walk gives rule %d, marked text %d\n", text.size(),
            expected, marked);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text);
  if (size > kLineTextBytes) Check(text.substr(0, kLineTextBytes));
  return 0;
}
