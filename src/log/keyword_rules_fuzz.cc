// libFuzzer target: the fast keyword search must give the table walk's answer
// for any text, and the line scan must find the first CR and the table
// walk's answer for the bytes before it, with the line text's capacity and
// with one that the input's first byte chooses. Build with -DCALLSUMS_FUZZ=ON
// and clang; run as
//   build-fuzz/keyword_rules_fuzz -dict=fuzz/keyword_rules.dict fuzz/corpus/keyword_rules

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "log/keyword_rules.h"

namespace {

constexpr size_t kLineTextBytes = 80;

void CheckScan(std::string_view text, size_t capacity) {
  const size_t cr = text.find('\r');
  const size_t length = cr == std::string_view::npos ? text.size() : cr;
  const int rule = FirstMatchingRuleByTableWalk(text.substr(0, std::min(length, capacity)));
  const LineScan scan = ScanLine(text, capacity);
  if (scan.Length != length || scan.Rule != rule) {
    fprintf(stderr, "capacity %zu: split and table walk give %zu/%d, the scan %zu/%d\n", capacity,
            length, rule, scan.Length, scan.Rule);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int expected = FirstMatchingRuleByTableWalk(text);
  const int found = FirstMatchingRule(text);
  if (found != expected) {
    fprintf(stderr, "table walk gives rule %d, fast search %d\n", expected, found);
    abort();
  }
  CheckScan(text, kLineTextBytes);
  if (size > 0) CheckScan(text.substr(1), data[0] % (kLineTextBytes + 17));
  return 0;
}
