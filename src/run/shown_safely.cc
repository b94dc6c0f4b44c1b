#include "run/shown_safely.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"

namespace {

// The length of the UTF-8 character at the start of `text` when it is a
// valid one that shows as a glyph (not a C1 control); 0 otherwise.
size_t PrintableUtf8Length(std::string_view text) {
  char32_t c = 0;
  const size_t length = DecodeUtf8(text, c);
  return length != 0 && c >= 0xA0 ? length : 0;
}

}  // namespace

std::string ShownSafely(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const uint8_t byte = static_cast<uint8_t>(text[0]);
    size_t length = byte >= 0x20 && byte < 0x7F ? 1 : byte >= 0x80 ? PrintableUtf8Length(text) : 0;
    if (length > 0) {
      shown.append(text.substr(0, length));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
      length = 1;
    }
    text.remove_prefix(length);
  }
  return shown;
}
