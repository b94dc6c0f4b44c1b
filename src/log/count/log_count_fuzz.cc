// libFuzzer target: the count against the table walk and the call-by-call
// series of the same bytes. The input's first bytes choose how it is
// counted, the rest is the log:
//   0: the number of threads, 1 to 16
//   1: bytes per read (0 for a whole buffer)
//   2: the bytes of each piece after the first, 1 to 256
//   3: where the first piece ends, as a fraction of the log's size
//   4: the way of marking the text (portable, SSSE3, AVX2, where there is one)
// Build with -DCALLSUMS_FUZZ=ON and clang; run as
//   build-fuzz/log_count_fuzz fuzz/corpus/log_count

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "log/count/call_series.h"
#include "log/count/keyword_matcher.h"
#include "log/count/keyword_rules.h"
#include "log/count/log_count.h"
#include "platform/fuzz_file_system.h"
#include "support/reference_count.h"

namespace {

constexpr size_t kHeaderSize = 5;
constexpr char kFileName[] = "input";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return 0;
  const std::string_view log(reinterpret_cast<const char*>(data) + kHeaderSize,
                             size - kHeaderSize);
  CountSetup setup;
  setup.Threads = 1 + data[0] % kMaxCountThreads;
  setup.PieceBytes = 1 + data[2];
  setup.FirstPieceBytes = 1 + data[3] * (log.size() + 2) / 256;
  ForceMatcherKind(static_cast<MatcherKind>(data[4] % 3));
  FuzzFileSystem files;
  files.Name = kFileName;
  files.Bytes = log;
  files.ReadSize = data[1];
  const int fd = files.Open(kFileName, 0, 0);
  Tally counted;
  static auto series = std::make_unique<CallSeries>();
  static auto expected = std::make_unique<CallSeries>();
  bool stopped = false;
  const Status status =
      CountLogInPieces(files, fd, 0, setup, counted, *series, nullptr, nullptr, stopped);
  (void)files.Close(fd);
  CountCallsByLines(log, *expected);
  if (!status.Ok() || stopped || !(counted == CountByTableWalk(log)) || !(*series == *expected)) {
    fprintf(stderr, "%d threads, reads of %u, pieces of %llu after %llu: the count differs\n",
            setup.Threads, data[1], static_cast<unsigned long long>(setup.PieceBytes),
            static_cast<unsigned long long>(setup.FirstPieceBytes));
    abort();
  }
  return 0;
}
