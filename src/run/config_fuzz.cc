// libFuzzer target: LoadRunConfig against a plain split of the same file.
// The input's first byte is the number of bytes each read of the file gives
// (0 for a whole buffer); the rest is callsums.cfg.
// Build with -DCALLSUMS_FUZZ=ON and clang; run as
//   build-fuzz/config_fuzz fuzz/corpus/config

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/cp437.h"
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

// The text as the board's rules read it: up to the first byte 26, without a
// UTF-8 byte-order mark at its start; and as code page 437 when it splits
// wholly into ASCII bytes and the UTF-8 forms of the glyphs of bytes 128 to
// 255, at least one of those.
std::string TextByHand(std::string_view bytes) {
  std::string_view text = bytes.substr(0, std::min(bytes.find(kEndOfFile), bytes.size()));
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string glyphs[128];
  for (int byte = 128; byte < 256; ++byte) AppendCp437AsUtf8(glyphs[byte - 128], static_cast<uint8_t>(byte));
  std::string as_cp437;
  bool any_glyph = false;
  for (size_t at = 0; at < text.size();) {
    if (static_cast<uint8_t>(text[at]) < 0x80) {
      as_cp437 += text[at++];
      continue;
    }
    int found = -1;
    for (int i = 0; i < 128 && found < 0; ++i) {
      if (text.substr(at).starts_with(glyphs[i])) found = i;
    }
    if (found < 0) return std::string(text);
    as_cp437 += static_cast<char>(128 + found);
    at += glyphs[found].size();
    any_glyph = true;
  }
  return any_glyph ? as_cp437 : std::string(text);
}

// Line `number` (from 1) of `text`, cut to 50 bytes: a line ends at CR, at
// CR LF or at an LF alone.
std::string LineByHand(std::string_view text, int number) {
  std::string line;
  int current = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (++current > number) break;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (current == number && line.size() < 50) {
      line += text[i];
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
  bool missing = true;
  const std::string text = TextByHand(bytes);
  const Status status = LoadRunConfig(files, kFileName, console, config, missing);
  // A bulletin path holding a NUL byte is refused, the values read still.
  const bool nul_in_path = LineByHand(text, 3).find('\0') != std::string::npos ||
                           LineByHand(text, 4).find('\0') != std::string::npos;
  Check(status.Ok() != nul_in_path, nul_in_path ? "a NUL in a path passed" : "the read failed");
  Check(!missing, "the file was not found");
  Check(!files.Opened, "the file was left open");
  const struct {
    const std::string& Value;
    int Line;
  } values[] = {{config.BbsName, 1}, {config.PlainBulletinPath, 3}, {config.AnsiBulletinPath, 4}};
  for (const auto& value : values) {
    const std::string expected = LineByHand(text, value.Line);
    Check(value.Value.size() <= kConfigValueCapacity, "a value is longer than 50 bytes",
          value.Value, expected);
    Check(value.Value == expected, "a value differs from its line's first 50 bytes", value.Value,
          expected);
  }
  return 0;
}
