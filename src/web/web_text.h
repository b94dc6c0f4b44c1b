#pragma once

#include <string>
#include <string_view>

/// Code page 437 bytes as UTF-8 text for a web page: each byte becomes the
/// glyph that the board's screen shows for it (control bytes too, so none
/// acts as a control code), and "<", ">", "&", '"' and "'" become character
/// references, so that a name from callsums.cfg can never become markup.
std::string HtmlTextOfCp437(std::string_view cp437);

/// Code page 437 bytes as UTF-8, each byte as its glyph.
std::string Utf8OfCp437(std::string_view cp437);

/// `utf8` as a JSON string, quotes included: '"', "\" and the characters
/// below U+0020 escaped as RFC 8259 has them, everything else as it is.
std::string JsonString(std::string_view utf8);
