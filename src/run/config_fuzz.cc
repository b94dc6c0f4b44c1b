// libFuzzer target: LoadRunConfig against a plain split of the same file.
// The input's first byte is the number of bytes each read of the file gives
// (0 for a whole buffer); the rest is callsums.cfg.
// Build with -DCALLSUMS_FUZZ=ON and clang; run as
//   build-fuzz/config_fuzz fuzz/corpus/config

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fuzz_file_system.h"
#include "run/config.h"

namespace {

constexpr char kFileName[] = "callsums.cfg";
constexpr char kEndOfFile = 26;

void Check(bool holds, const char* what, std::string_view got = {},
           std::string_view expected = {}) {
  if (holds) return;
  fprintf(stderr, "configuration: %s (got %zu bytes, expected %zu)\n", what, got.size(),
          expected.size());
  abort();
}

// Line `number` (from 1) as the board's rules read it, cut to 50 bytes: the
// text ends at the first byte 26, a line at CR with one LF right after it.
std::string LineByHand(std::string_view bytes, int number) {
  std::string line;
  int current = 1;
  for (size_t i = 0; i < bytes.size() && bytes[i] != kEndOfFile; ++i) {
    if (bytes[i] == '\r') {
      if (++current > number) break;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (current == number && line.size() < 50) {
      line += bytes[i];
    }
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  FuzzFileSystem files;
  files.Name = kFileName;
  files.Bytes = bytes;
  files.ReadSize = data[0];
  static Console console;
  RunConfig config;
  Tally tally;
  tally.Connects1200 = tally.LinesRead = tally.InactivityLogoffs = 7;
  uint8_t label_colour_count = 9;
  bool missing = true;
  const Status status =
      LoadRunConfig(files, kFileName, console, config, tally, label_colour_count, missing);
  Check(status.Ok(), "the read failed");
  Check(!missing, "the file was not found");
  Check(!files.Opened, "the file was left open");
  Check(tally == Tally{} && label_colour_count == 0, "the counters were not zeroed");
  const struct {
    const std::string& Value;
    int Line;
  } values[] = {{config.BbsName, 1}, {config.PlainBulletinPath, 3}, {config.AnsiBulletinPath, 4}};
  for (const auto& value : values) {
    const std::string expected = LineByHand(bytes, value.Line);
    Check(value.Value.size() <= kConfigValueCapacity, "a value is longer than 50 bytes",
          value.Value, expected);
    Check(value.Value == expected, "a value differs from its line's first 50 bytes", value.Value,
          expected);
  }
  return 0;
}
