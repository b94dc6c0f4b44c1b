#pragma once

#include <string>

/// One of the PC's 16 colours: as the ANSI bulletin's callers see it, and as
/// the web page shows it on its black, the same hue, lighter where the PC's
/// colour would read below 4.5:1 on black (WCAG 2 AA).
struct WebColour {
  const char* Ansi;  // "#aa0000"
  const char* Shown;  // "#ff2222"
};

/// The 16 colours in the PC's order: black, red, green, brown, blue, magenta,
/// cyan, light grey, then their bright forms (the SGR order of 30-37).
extern const WebColour kWebPalette[16];

/// The title bar's cyan, darkened in the same hue so that its white text reads
/// at 4.5:1 or more.
constexpr const char kTitleBackground[] = "#007777";

/// The colour of an ANSI label sequence, ESC "[" intensity ";3" colour "m",
/// as the page shows it; light grey for any other bytes.
std::string ShownColourOfSequence(const std::string& sequence);
