#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

/// An expected bulletin from tests/data/bulletins, as code page 437 bytes.
///
/// The data files are UTF-8 so that they read like the bulletin: every line
/// ends in "¶", which stands for CR LF; the box characters are their glyphs;
/// <FF> is byte 12, <ESC> byte 27, <END> the end date given here, and <LC> a
/// label colour whose digits vary, kept as a NUL byte in the pattern.
std::string LoadBulletinPattern(std::string_view file_name, std::string_view end_date = "");

/// Compares a bulletin with a pattern byte for byte, a NUL of the pattern
/// matching one ESC "[" digit ";3" digit "m". The colours matched are put in
/// `colours`. A mismatch names its line and shows both lines.
::testing::AssertionResult MatchesBulletin(const std::string& pattern, const std::string& actual,
                                           std::vector<std::string>* colours = nullptr);

/// The bulletin's text with every ESC "[" ... "m" sequence removed.
std::string WithoutColourSequences(std::string_view text);

/// The bytes split at CR LF; the text after the last CR LF is the last item.
std::vector<std::string> SplitCrLf(std::string_view text);

/// Bytes as printable text, for messages: ESC as \e, other controls as \xNN.
std::string Printable(std::string_view bytes);
