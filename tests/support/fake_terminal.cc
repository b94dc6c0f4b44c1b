/*
 * Plays console output into a grid of cells so that tests can look at the resulting screen.
 * FeedFakeTerminal cuts the bytes into control sequences, BEL, stray control bytes and glyphs; the
 * sequences set the cursor and colours that PutGlyph uses for the cells after them. All state is
 * in the FakeTerminal, so feeding continues where the last call stopped, but a sequence or glyph
 * has to be whole within one call.
 */
#include "support/fake_terminal.h"

#include <algorithm>
#include <cstdint>

namespace {

// -1 marks a number left out, as opposed to a written 0: "" gives {-1} and "5;;12" gives {5, -1,
// 12}.
std::vector<int> ParametersOf(std::string_view text) {
  std::vector<int> numbers;
  int number = -1;
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(number);
      number = -1;
    } else {
      number = std::max(number, 0) * 10 + (c - '0');
    }
  }
  numbers.push_back(number);
  return numbers;
}

void ApplySgr(FakeTerminal& terminal, const std::vector<int>& numbers) {
  for (int n : numbers) {
    // 0 and an omitted number both reset the colours. Numbers act in order, so 0;33;44 ends with
    // text 33 on background 44.
    if (n <= 0) {
      terminal.Text = 39;
      terminal.Background = 49;
    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97) || n == 39) {
      terminal.Text = n;
    } else if ((n >= 40 && n <= 47) || n == 49) {
      terminal.Background = n;
    } else {
      terminal.Faults.push_back("unexpected SGR " + std::to_string(n));
    }
  }
}

// The row comes first, and a missing or zero number means 1. After its fault, a move off the
// terminal is cut back to the edge, which keeps PutGlyph's index inside the grid.
void MoveTo(FakeTerminal& terminal, const std::vector<int>& numbers) {
  const int row = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
  const int column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
  if (row > terminal.Rows || column > terminal.Columns) {
    terminal.Faults.push_back("cursor moved off the terminal");
  }
  terminal.CursorRow = std::min(row, terminal.Rows);
  terminal.CursorColumn = std::min(column, terminal.Columns);
}

// Cleared cells take the current background but the default text colour, and the cursor stays
// where it is.
void Clear(FakeTerminal& terminal) {
  for (auto& row : terminal.Cells) {
    std::fill(row.begin(), row.end(), FakeCell{" ", 39, terminal.Background});
  }
}

// Handles the sequence after ESC [; returns the bytes it used.
size_t ControlSequence(FakeTerminal& terminal, std::string_view rest) {
  size_t end = 0;
  while (end < rest.size() &&
         ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == ';' || rest[end] == '?')) {
    ++end;
  }
  if (end == rest.size()) {
    terminal.Faults.push_back("unfinished control sequence");
    return end;
  }
  const std::string_view parameters = rest.substr(0, end);
  const char final = rest[end];
  // Tested before the general ? case, which would otherwise report the cursor modes as faults.
  if (parameters == "?25" && (final == 'l' || final == 'h')) {
    terminal.CursorVisible = final == 'h';
  } else if (!parameters.empty() && parameters[0] == '?') {
    terminal.Faults.push_back("unexpected mode " + std::string(parameters));
  } else if (final == 'H') {
    MoveTo(terminal, ParametersOf(parameters));
  } else if (final == 'm') {
    ApplySgr(terminal, ParametersOf(parameters));
  } else if (final == 'J' && parameters == "2") {
    Clear(terminal);
  } else {
    terminal.Faults.push_back("unexpected sequence " + std::string(parameters) + final);
  }
  return end + 1;
}

size_t Utf8Length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

void PutGlyph(FakeTerminal& terminal, std::string_view glyph) {
  // A glyph in the last column leaves the cursor at Columns + 1, and the next one is dropped with
  // a fault. From column 1 of 80, that is the 81st glyph.
  if (terminal.CursorColumn > terminal.Columns) {
    terminal.Faults.push_back("glyph wrapped past row " + std::to_string(terminal.CursorRow));
    return;
  }
  terminal.Cells[terminal.CursorRow - 1][terminal.CursorColumn - 1] =
      FakeCell{std::string(glyph), terminal.Text, terminal.Background};
  ++terminal.CursorColumn;
}

}  // namespace

FakeTerminal MakeFakeTerminal(int columns, int rows) {
  FakeTerminal terminal;
  terminal.Columns = columns;
  terminal.Rows = rows;
  terminal.Cells.assign(rows, std::vector<FakeCell>(columns));
  return terminal;
}

void FeedFakeTerminal(FakeTerminal& terminal, std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const uint8_t byte = static_cast<uint8_t>(bytes[at]);
    // An ESC without a [ right after it falls through to the control byte fault, where CR and LF
    // end up too.
    if (byte == 0x1B && at + 1 < bytes.size() && bytes[at + 1] == '[') {
      at += 2 + ControlSequence(terminal, bytes.substr(at + 2));
    } else if (byte == 7) {
      ++terminal.Bells;
      ++at;
    } else if (byte < 0x20 || byte == 0x7F) {
      terminal.Faults.push_back("control byte " + std::to_string(byte));
      ++at;
    } else {
      const size_t length = std::min(Utf8Length(byte), bytes.size() - at);
      const std::string_view glyph = bytes.substr(at, length);
      // C1 controls, U+0080 to U+009F, act as control codes too.
      if (glyph.size() == 2 && static_cast<uint8_t>(glyph[0]) == 0xC2 &&
          static_cast<uint8_t>(glyph[1]) < 0xA0) {
        terminal.Faults.push_back("C1 control");
      }
      PutGlyph(terminal, glyph);
      at += length;
    }
  }
}

std::vector<std::string> FakeTerminalRows(const FakeTerminal& terminal) {
  std::vector<std::string> rows;
  for (const auto& cells : terminal.Cells) {
    std::string text;
    for (const FakeCell& cell : cells) text += cell.Glyph;
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

// The arguments name the column first, but the grid is stored by row; neither is checked against
// the size.
const FakeCell& FakeTerminalCell(const FakeTerminal& terminal, int column, int row) {
  return terminal.Cells[row - 1][column - 1];
}
