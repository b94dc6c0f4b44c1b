/*
 * Turns one code page 437 byte into one to three UTF-8 bytes.
 */
#include "console/cp437.h"

void AppendCp437AsUtf8(std::string& out, uint8_t byte) {
  const char32_t c = Cp437ToUnicode(byte);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Enough up to U+FFFF: U+2588 gives E2 96 88.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
