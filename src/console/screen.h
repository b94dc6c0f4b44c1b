#pragma once

#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

/// The colour a cell had when the program started: on a terminal, its own
/// default foreground or background.
constexpr uint8_t kStartColour = 0xFF;

/// One character cell: a code page 437 byte and its colours.
struct Cell {
  uint8_t Byte = ' ';
  uint8_t TextColour = kStartColour;        // 0 to 15, or kStartColour
  uint8_t BackgroundColour = kStartColour;  // 0 to 7, or kStartColour
};

/// A rectangle of the screen, in 1-based whole-screen coordinates.
struct ScreenWindow {
  int Left = 1;
  int Top = 1;
  int Right = kScreenColumns;
  int Bottom = kScreenRows;
};

/// The 80x25 text screen as a DOS machine holds it. Rows and columns of
/// Cells are 0-based; the cursor is kept in whole-screen coordinates, 1-based.
struct Screen {
  Cell Cells[kScreenRows][kScreenColumns];
  ScreenWindow Window;
  int CursorColumn = 1;
  int CursorRow = 1;
  uint8_t TextColour = kStartColour;
  uint8_t BackgroundColour = kStartColour;
};
