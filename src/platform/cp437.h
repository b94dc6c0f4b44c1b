#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The Unicode character that code page 437 shows for `byte`. Control bytes
/// have glyphs too (1 is ☺, 27 is ←), so no byte ever acts as a control code.
char32_t Cp437ToUnicode(uint8_t byte);

/// The byte from 128 to 255 that shows `c` in code page 437, or 0 when none
/// does. Bytes below 128 are ASCII or control codes, so no glyph maps there.
uint8_t HighCp437ByteOf(char32_t c);

/// Appends the UTF-8 form of the glyph of `byte`.
void AppendCp437AsUtf8(std::string& out, uint8_t byte);

/// Follows a text given in pieces and tells whether it is UTF-8 that reads
/// as code page 437: valid throughout, and every character beyond ASCII one
/// that a byte from 128 to 255 shows. A byte-order mark at its very start is
/// noted and is no character of the text.
struct Utf8Scan {
  uint64_t Offset = 0;      // bytes seen so far
  uint64_t SequenceStart = 0;
  uint32_t Pending = 0;     // the character being decoded
  uint32_t Lowest = 0;      // below this the sequence would be overlong
  int Missing = 0;          // continuation bytes still to come
  bool Valid = true;
  bool AllInCp437 = true;
  bool AnyBeyondAscii = false;
  bool StartsWithMark = false;
};

void ScanUtf8(Utf8Scan& scan, std::string_view bytes);

/// True when the whole text scanned is valid UTF-8 holding characters beyond
/// ASCII, all of which have a code page 437 byte.
bool ReadsAsCp437(const Utf8Scan& scan);

/// The length in bytes of the UTF-8 sequence of two bytes or more at the
/// start of `text`, its character in `c`; 0 where there is no valid one (an
/// ASCII byte, an overlong form, a surrogate, a sequence cut off).
size_t DecodeUtf8(std::string_view text, char32_t& c);

/// The code page 437 bytes of `utf8`, a piece of text that ReadsAsCp437,
/// at most `capacity` of them. A sequence cut off at the end is dropped.
std::string Cp437FromUtf8(std::string_view utf8, size_t capacity);

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
