#pragma once

#include <string>
#include <string_view>
#include <vector>

/// One character cell of the fake terminal: its glyph as UTF-8 and its SGR
/// colours (39 and 49 are the terminal's own).
struct FakeCell {
  std::string Glyph = " ";
  int Text = 39;
  int Background = 49;
};

/// A terminal emulator that knows just what the console's drawing may use:
/// cursor moves, SGR colours, clearing, cursor visibility and BEL. Anything
/// else, and every glyph that a real terminal would wrap to the next row, is
/// recorded as a fault.
struct FakeTerminal {
  int Columns = 80;
  int Rows = 25;
  std::vector<std::vector<FakeCell>> Cells;
  int CursorColumn = 1;  // Columns + 1 while a glyph waits to wrap
  int CursorRow = 1;
  int Text = 39;
  int Background = 49;
  bool CursorVisible = true;
  int Bells = 0;
  std::vector<std::string> Faults;
};

FakeTerminal MakeFakeTerminal(int columns, int rows);

/// Interprets `bytes` as a terminal would.
void FeedFakeTerminal(FakeTerminal& terminal, std::string_view bytes);

/// The rows as UTF-8 text, trailing blanks trimmed.
std::vector<std::string> FakeTerminalRows(const FakeTerminal& terminal);

/// The cell at 1-based (column, row).
const FakeCell& FakeTerminalCell(const FakeTerminal& terminal, int column, int row);
