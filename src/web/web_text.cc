/*
 * Turns text into forms that can stand inside HTML or JSON, one byte at a time. The two converters
 * from code page 437 share AppendCp437AsUtf8, while JsonString expects UTF-8 already and does not
 * check it.
 */
#include "web/web_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"

std::string Utf8OfCp437(std::string_view cp437) {
  std::string out;
  // A code page 437 glyph takes at most 3 bytes in UTF-8.
  out.reserve(cp437.size() * 3);
  for (const char byte : cp437) AppendCp437AsUtf8(out, static_cast<uint8_t>(byte));
  return out;
}

std::string HtmlTextOfCp437(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 3);
  for (const char byte : cp437) {
    switch (byte) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: AppendCp437AsUtf8(out, static_cast<uint8_t>(byte)); break;
    }
  }
  return out;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char byte : utf8) {
    const auto code = static_cast<uint8_t>(byte);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (code < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
          out += escaped;
        } else {
          out += byte;
        }
    }
  }
  out += '"';
  return out;
}
