#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "log/count/tally.h"

constexpr int kBulletinRowCount = kBulletinFigureCount / 2;

/// One row of the table that both bulletins show: two labels, each followed
/// by its figure. Labels carry their own blanks and dot leaders.
struct BulletinRow {
  std::string_view LeftLabel;
  TallyField LeftFigure;
  std::string_view RightLabel;
  TallyField RightFigure;
};

/// The 14 rows in the order they are written, in code page 437 bytes: the
/// Tally's figures two by two.
constexpr std::array<BulletinRow, kBulletinRowCount> MakeBulletinRows() {
  std::array<BulletinRow, kBulletinRowCount> rows{};
  for (size_t row = 0; row < rows.size(); ++row) {
    const TallyFigure& left = kTallyFigures[2 * row];
    const TallyFigure& right = kTallyFigures[2 * row + 1];
    rows[row] = {left.Label, left.Field, right.Label, right.Field};
  }
  return rows;
}
inline constexpr std::array<BulletinRow, kBulletinRowCount> BulletinRows = MakeBulletinRows();

/// The ANSI bulletin spells row 8's left label with a capital O.
constexpr int kNewMembersRow = 7;
constexpr std::string_view kAnsiNewMembersLabel = "  New Members Logged On. ";

// The frame pieces both bulletins share, in code page 437 bytes.
constexpr std::string_view kRowEdge = "     \xB3";          // 5 spaces, "│"
constexpr std::string_view kLastRowEdge = "     \xD4\xB8";  // 5 spaces, "╘╕"
constexpr std::string_view kMiddlePiece = "    \xB3    ";    // "│" between 4 spaces each side
constexpr std::string_view kRowEnd = "  \xB3";              // "│" right-aligned in 3
constexpr std::string_view kLastRowEnd = " \xD5\xBE";      // "╒╛" right-aligned in 3

/// 6 spaces, "╒", 65 times "═", "╕".
std::string BoxTop();
/// 5 spaces, "╞", 67 times "═", "╡".
std::string BoxDivider();
/// 6 spaces, "╘", 65 times "═", "╛".
std::string BoxBottom();

/// The blanks before a title that centre it: (width - length) div 2; none
/// for a name longer than the width, which the configuration never gives.
size_t TitleIndent(size_t width, std::string_view bbs_name);

/// A figure in decimal, right-aligned in 4 columns; a wider one is written whole.
std::string FigureText(int64_t figure);

/// Appends `line` and its CR LF end.
void AddLine(std::string& out, std::string_view line);

/// `text` right-aligned in `width` columns; a longer text is written whole.
std::string RightAligned(std::string_view text, size_t width);
