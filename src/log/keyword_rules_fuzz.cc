// libFuzzer target: the fast keyword search must give the table walk's answer
// for any text. Build with -DCALLSUMS_FUZZ=ON and clang; run as
//   build-fuzz/keyword_rules_fuzz -dict=fuzz/keyword_rules.dict fuzz/corpus/keyword_rules

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "log/keyword_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int expected = FirstMatchingRuleByTableWalk(text);
  const int found = FirstMatchingRule(text);
  if (found != expected) {
    fprintf(stderr, "table walk gives rule %d, fast search %d\n", expected, found);
    abort();
  }
  return 0;
}
