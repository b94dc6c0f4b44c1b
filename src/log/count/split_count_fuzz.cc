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

#include "log/count/keyword_rules.h"
#include "log/count/split_count.h"
#include "platform/fuzz_file_system.h"

namespace {

constexpr size_t kHeaderSize = 2 + kMaxCountParts - 1;
constexpr char kFileName[] = "input";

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
