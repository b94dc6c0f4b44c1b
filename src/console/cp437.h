#pragma once

#include <cstdint>
#include <string>

/// The Unicode character that code page 437 shows for `byte`. Control bytes
/// have glyphs too (1 is ☺, 27 is ←), so no byte ever acts as a control code.
char32_t Cp437ToUnicode(uint8_t byte);

/// Appends the UTF-8 form of the glyph of `byte`.
void AppendCp437AsUtf8(std::string& out, uint8_t byte);
