#pragma once

#include <cstdint>
#include <string>

#include "console/screen.h"

/// What the terminal shows, as far as the drawing knows: the cells drawn so
/// far and the terminal's size. Cells beyond the size are never drawn.
struct TerminalPicture {
  Cell Cells[kScreenRows][kScreenColumns];
  int Columns = kScreenColumns;
  int Rows = kScreenRows;
};

/// Resets the colours and clears the terminal, cursor to its top left;
/// `shown` becomes blank in the terminal's own colours.
void AppendClearTerminal(std::string& out, TerminalPicture& shown);

/// Appends what brings the terminal from `shown` to the cells of `screen`,
/// in the part that fits the terminal, and records it in `shown`. Every
/// cell byte goes out as its code page 437 glyph, never as a control code.
void AppendScreenChanges(std::string& out, TerminalPicture& shown, const Screen& screen);

/// The SGR sequence selecting a cell's colours, PC colour numbers turned
/// into SGR ones (14, yellow, is 93); kStartColour selects the terminal's
/// own default.
void AppendCellColours(std::string& out, uint8_t text_colour, uint8_t background_colour);

/// Leaves the terminal for whoever comes next: colours reset, the cursor at
/// the console's cursor (kept inside the terminal) and visible again.
void AppendLeaveTerminal(std::string& out, const TerminalPicture& shown, const Screen& screen);

/// Hides the cursor while the program draws.
void AppendHideCursor(std::string& out);
