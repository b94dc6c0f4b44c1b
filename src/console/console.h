#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"

struct TerminalDisplay;

/// The text console: the screen as data, and where it is shown. Every
/// operation changes the screen first and then lets the display catch up.
struct Console {
  Screen Buffer;
  int BellsRung = 0;
  TerminalDisplay* Terminal = nullptr;  // null: nothing is drawn during the run
  /// Called at the next output after the break key; does not return in the program.
  void (*OnBreak)(Console& console) = nullptr;
  /// Stamped anew by every operation, with a number no console had before:
  /// equal stamps mean the screen, cursor and colours are as they were.
  uint64_t Changes = 0;
};

/// Fills the current window with spaces in the current colours; cursor to (1, 1).
void ClearScreen(Console& console);

/// Makes the rectangle, in whole-screen coordinates, the current window and
/// moves the cursor to its (1, 1). A rectangle that does not fit is ignored.
void SetWindow(Console& console, int left, int top, int right, int bottom);

/// Moves the cursor to (column, row) of the window; outside it, does nothing.
void MoveCursor(Console& console, int column, int row);

void SetTextColour(Console& console, int colour);        // 0 to 15
void SetBackgroundColour(Console& console, int colour);  // 0 to 7

/// Takes a break request as the next output would: shows "^C" and calls
/// OnBreak. True when there was one. Console output does this itself.
bool CheckBreak(Console& console);

/// Writes each byte into a cell at the cursor and advances it, going on at
/// the next row past the window's right edge. BEL rings and takes no cell.
void WriteText(Console& console, std::string_view text);

/// WriteText for a run that is over: a break request no longer stops it.
void WriteTextAfterRun(Console& console, std::string_view text);

/// Writes a number in decimal, shortest form, with a minus sign when negative.
void WriteText(Console& console, int64_t number);

/// A caller's record of the text it shows at one place with RewriteText.
struct ShownText {
  uint64_t Changes = 0;  // console.Changes after the last call; 0: write the next text whole
  size_t Size = 0;       // the length of the text then shown
  Cell* End = nullptr;   // the cell after its last byte
};

/// The screen of MoveCursor(column, row) and then WriteText(text), for a text
/// shown at one place over and over, like a running count. `shown` is the
/// caller's record for that place, and `same_bytes` the number of first
/// bytes the text shares with the text of the last call. While the console
/// is as that call left it, the texts are as long and the last one fitted
/// its row with no bell, those bytes are not written again.
void RewriteText(Console& console, int column, int row, std::string_view text,
                 size_t same_bytes, ShownText& shown);

/// Cursor to column 1 of the next row, scrolling the window up on its last row.
void EndLine(Console& console);

/// The window-relative cursor position, for tests and callers that report it.
int CursorColumnInWindow(const Console& console);
int CursorRowInWindow(const Console& console);

/// A row of the whole screen (1-based) as its 80 code page 437 bytes.
std::string ScreenRowBytes(const Console& console, int row);
