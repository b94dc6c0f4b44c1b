#include "console/terminal_render.h"

#include <algorithm>
#include <charconv>

#include "platform/cp437.h"

namespace {

// Where the terminal's cursor stands and which colours are in force, as far
// as the bytes appended so far tell; -1 when not known.
struct Pen {
  int Row = -1;
  int Column = -1;
  int TextColour = -1;
  int BackgroundColour = -1;
};

void AppendNumber(std::string& out, int number) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, result.ptr);
}

// Terminal coordinates, 1-based.
void AppendCursorTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

bool SameCell(const Cell& a, const Cell& b) {
  return a.Byte == b.Byte && a.TextColour == b.TextColour &&
         a.BackgroundColour == b.BackgroundColour;
}

// The console numbers colours as the PC does (1 blue, 4 red, 14 yellow);
// SGR numbers them the other way round within each group of eight.
constexpr int kSgrOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The glyphs of the control bytes are symbols that a few terminals draw
// wider than one column; the cursor is placed anew after them.
bool HasSureWidth(uint8_t byte) { return byte >= 32 && byte != 127; }

}  // namespace

void AppendClearTerminal(std::string& out, TerminalPicture& shown) {
  out += "\x1b[0m\x1b[H\x1b[2J";
  for (auto& row : shown.Cells) std::fill(std::begin(row), std::end(row), Cell{});
}

void AppendCellColours(std::string& out, uint8_t text_colour, uint8_t background_colour) {
  // Starting with 0 also drops any attribute that other output left behind.
  out += "\x1b[0;";
  if (text_colour == kStartColour) {
    out += "39";
  } else {
    const int colour = text_colour & 15;
    AppendNumber(out, (colour < 8 ? 30 : 90) + kSgrOrder[colour & 7]);
  }
  out += ';';
  if (background_colour == kStartColour) {
    out += "49";
  } else {
    AppendNumber(out, 40 + kSgrOrder[background_colour & 7]);
  }
  out += 'm';
}

void AppendScreenChanges(std::string& out, TerminalPicture& shown, const Screen& screen) {
  const int rows = std::min(shown.Rows, kScreenRows);
  const int columns = std::min(shown.Columns, kScreenColumns);
  Pen pen;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const Cell& wanted = screen.Cells[row][column];
      Cell& drawn = shown.Cells[row][column];
      if (SameCell(wanted, drawn)) continue;
      if (pen.Row != row || pen.Column != column) AppendCursorTo(out, column + 1, row + 1);
      if (pen.TextColour != wanted.TextColour || pen.BackgroundColour != wanted.BackgroundColour) {
        AppendCellColours(out, wanted.TextColour, wanted.BackgroundColour);
        pen.TextColour = wanted.TextColour;
        pen.BackgroundColour = wanted.BackgroundColour;
      }
      AppendCp437AsUtf8(out, wanted.Byte);
      drawn = wanted;
      // In the terminal's last column the cursor waits to wrap; it is placed
      // anew before the next glyph, so nothing ever wraps.
      if (HasSureWidth(wanted.Byte) && column + 1 < shown.Columns) {
        pen.Row = row;
        pen.Column = column + 1;
      } else {
        pen.Row = pen.Column = -1;
      }
    }
  }
}

void AppendLeaveTerminal(std::string& out, const TerminalPicture& shown, const Screen& screen) {
  out += "\x1b[0m";
  AppendCursorTo(out, std::clamp(screen.CursorColumn, 1, std::max(shown.Columns, 1)),
                 std::clamp(screen.CursorRow, 1, std::max(shown.Rows, 1)));
  out += "\x1b[?25h";
}

void AppendHideCursor(std::string& out) { out += "\x1b[?25l"; }
