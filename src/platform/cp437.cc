/*
 * Translates between code page 437 bytes and Unicode through one pair of glyph tables, and judges
 * whether a text arriving in pieces is UTF-8 that the code page can show. The piecewise scan and
 * the one-shot decoder share the same tests for a first byte and for a finished character, so both
 * accept the same sequences. A Utf8Scan carries a half-read character from one ScanUtf8 call to
 * the next, so its verdict holds for the whole text only after the last piece.
 */
#include "platform/cp437.h"

namespace {

// Byte 0 shows as a blank cell, as on the screen of a DOS machine.
constexpr char16_t kLowGlyphs[32] = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};

// Indexed by the byte less 128, so the order is the mapping: 0x82 is entry 2, U+00E9. The reverse
// search takes the first match, which is the right one because no glyph stands here twice.
constexpr char16_t kHighGlyphs[128] = {
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  if (byte < 32) return kLowGlyphs[byte];
  // ASCII has a control code at 127, but the code page shows a glyph, so this test must come
  // before the ASCII one.
  if (byte == 127) return U'\u2302';
  if (byte < 128) return byte;
  return kHighGlyphs[byte - 128];
}

// Searches the high table alone: the glyph of a control byte, such as U+263A for byte 1, gives 0
// as well.
uint8_t HighCp437ByteOf(char32_t c) {
  if (c < 0x80) return 0;
  for (int i = 0; i < 128; ++i) {
    if (kHighGlyphs[i] == c) return static_cast<uint8_t>(128 + i);
  }
  return 0;
}

void AppendCp437AsUtf8(std::string& out, uint8_t byte) {
  const char32_t c = Cp437ToUnicode(byte);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes are enough, as the tables hold 16-bit values: U+2591 becomes E2 96 91.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

constexpr char32_t kByteOrderMark = 0xFEFF;

// What the first byte of a UTF-8 sequence says of it.
struct Utf8Lead {
  int Missing = 0;     // continuation bytes to come
  char32_t Bits = 0;   // the character's bits in the first byte
  char32_t Lowest = 0; // below this the sequence would be overlong
};

// False for a byte that starts no sequence of two bytes or more.
bool LeadOf(uint8_t byte, Utf8Lead& lead) {
  // C0 and C1 are left out because they could begin only overlong forms, and F5 upward because it
  // would pass U+10FFFF.
  if (byte >= 0xC2 && byte <= 0xDF) {
    lead = {1, byte & 0x1Fu, 0x80};
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    lead = {2, byte & 0x0Fu, 0x800};
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    lead = {3, byte & 0x07u, 0x10000};
  } else {
    return false;
  }
  return true;
}

// The first byte alone does not settle this: E0 80 A9 decodes to 0x29, below its lowest 0x800, and
// F4 90 80 80 to 0x110000.
bool IsCharacter(char32_t c, char32_t lowest) {
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  return c >= lowest && !surrogate && c <= 0x10FFFF;
}

void EndCharacter(Utf8Scan& scan, char32_t c) {
  // The place is judged by where the sequence began, since Offset is already 2 at the mark's last
  // byte. Returning here keeps a mark before plain ASCII from counting as a character beyond
  // ASCII.
  if (c == kByteOrderMark && scan.SequenceStart == 0) {
    scan.StartsWithMark = true;
    return;
  }
  scan.AnyBeyondAscii = true;
  if (HighCp437ByteOf(c) == 0) scan.AllInCp437 = false;
}

void ScanByte(Utf8Scan& scan, uint8_t byte) {
  if (scan.Missing > 0) {
    if ((byte & 0xC0) != 0x80) {
      scan.Valid = false;
      return;
    }
    // Each continuation byte adds six bits: C3 A9 starts with 3, and 3 shifted by six with 0x29
    // added gives 0xE9.
    scan.Pending = (scan.Pending << 6) | (byte & 0x3Fu);
    if (--scan.Missing > 0) return;
    if (!IsCharacter(scan.Pending, scan.Lowest)) {
      scan.Valid = false;
      return;
    }
    EndCharacter(scan, scan.Pending);
    return;
  }
  scan.SequenceStart = scan.Offset;
  if (byte < 0x80) return;
  Utf8Lead lead;
  if (!LeadOf(byte, lead)) {
    scan.Valid = false;
    return;
  }
  scan.Missing = lead.Missing, scan.Lowest = lead.Lowest, scan.Pending = lead.Bits;
}

}  // namespace

void ScanUtf8(Utf8Scan& scan, std::string_view bytes) {
  for (const char c : bytes) {
    // An error is final: the remaining bytes are not looked at, and Offset stops counting.
    if (!scan.Valid) return;
    ScanByte(scan, static_cast<uint8_t>(c));
    ++scan.Offset;
  }
}

bool ReadsAsCp437(const Utf8Scan& scan) {
  // A text that ends inside a character leaves Missing above 0 and fails here, though no byte of
  // it was wrong.
  return scan.Valid && scan.Missing == 0 && scan.AnyBeyondAscii && scan.AllInCp437;
}

size_t DecodeUtf8(std::string_view text, char32_t& c) {
  Utf8Lead lead;
  if (text.empty() || !LeadOf(static_cast<uint8_t>(text[0]), lead)) return 0;
  const size_t length = static_cast<size_t>(lead.Missing) + 1;
  if (text.size() < length) return 0;
  // Written before the continuation bytes are checked, so `c` means something only when the
  // returned length is not 0.
  c = lead.Bits;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3Fu);
  }
  return IsCharacter(c, lead.Lowest) ? length : 0;
}

std::string Cp437FromUtf8(std::string_view utf8, size_t capacity) {
  std::string out;
  // The capacity counts bytes written, not bytes read: two-byte and three-byte sequences take one
  // place each.
  while (!utf8.empty() && out.size() < capacity) {
    size_t length = 1;
    char32_t c = 0;
    if (static_cast<uint8_t>(utf8[0]) < 0x80) {
      out += utf8[0];
    } else if ((length = DecodeUtf8(utf8, c)) != 0) {
      // A character without a byte would come out as 0. The scan lets a byte-order mark at the
      // start pass, yet it has no byte here either.
      out += static_cast<char>(HighCp437ByteOf(c));
    } else {
      break;  // cut off at the end
    }
    utf8.remove_prefix(length);
  }
  return out;
}
