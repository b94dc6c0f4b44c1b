// libFuzzer target: the split count against a table-walk count of the same
// bytes. The input's first bytes choose how it is counted, the rest is the
// log:
//   0: the number of parts, 1 to 16
//   1: bytes per read (0 for a whole buffer)
//   2 to 16: where the cuts fall, each as a fraction of the log's size
// Build with -DCALLSUMS_FUZZ=ON and clang; run as
//   build-fuzz/split_count_fuzz fuzz/corpus/split_count

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "log/keyword_rules.h"
#include "log/split_count.h"
#include "platform/fuzz_file_system.h"

namespace {

constexpr size_t kHeaderSize = 2 + kMaxCountParts - 1;
constexpr char kFileName[] = "input";

// The count by the plainest means: the text ends at the first byte 26; a
// line ends at CR, with one LF right after it; its first 80 bytes are
// searched by the table walk.
Tally CountByTableWalk(std::string_view log) {
  Tally tally;
  log = log.substr(0, std::min(log.find('\x1A'), log.size()));
  size_t at = 0;
  while (at < log.size()) {
    const size_t cr = std::min(log.find('\r', at), log.size());
    ++tally.LinesRead;
    const int rule = FirstMatchingRuleByTableWalk(log.substr(at, std::min<size_t>(cr - at, 80)));
    if (rule >= 0) ++(tally.*KeywordRules[rule].Field);
    at = cr + 1;
    if (at < log.size() && log[at] == '\n') ++at;
  }
  return tally;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return 0;
  const std::string_view log(reinterpret_cast<const char*>(data) + kHeaderSize,
                             size - kHeaderSize);
  LogCuts cuts;
  cuts.Parts = 1 + data[0] % kMaxCountParts;
  for (int index = 1; index < cuts.Parts; ++index) {
    cuts.At[index] = data[1 + index] * (log.size() + 2) / 256;
  }
  std::sort(cuts.At + 1, cuts.At + cuts.Parts);
  FuzzFileSystem files;
  files.Name = kFileName;
  files.Bytes = log;
  files.ReadSize = data[1];
  const int fd = files.Open(kFileName, 0, 0);
  Tally counted;
  const Status status = CountLogInParts(files, fd, 0, cuts, counted, nullptr, nullptr);
  (void)files.Close(fd);
  if (!status.Ok() || !(counted == CountByTableWalk(log))) {
    fprintf(stderr, "%d parts, reads of %u: the split count differs from the table walk\n",
            cuts.Parts, data[1]);
    abort();
  }
  return 0;
}
