#include "run/shown_safely.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the UTF-8 character at the start of `text` when it is a
// valid one that shows as a glyph (not a C1 control); 0 otherwise.
size_t PrintableUtf8Length(std::string_view text) {
  const uint8_t lead = static_cast<uint8_t>(text[0]);
  size_t length = 0;
  char32_t c = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1Fu, lowest = 0xA0;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0Fu, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07u, lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3Fu);
  }
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  return c < lowest || surrogate || c > 0x10FFFF ? 0 : length;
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
