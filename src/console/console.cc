#include "console/console.h"

#include <charconv>
#include <cstring>

#include "console/terminal.h"
#include "platform/signals.h"

namespace {

constexpr char kBell = 7;

Cell BlankCell(const Screen& screen) {
  return Cell{' ', screen.TextColour, screen.BackgroundColour};
}

// The terminal draws from a thread of its own: it is held while cells
// change, and told of the change before it is let go. Operations that move
// only the cursor or change colours touch no cell and need neither.
void BeginCellChange(Console& console) {
  if (console.Terminal != nullptr) HoldTerminal(*console.Terminal);
}

void EndCellChange(Console& console) {
  if (console.Terminal == nullptr) return;
  RefreshTerminal(*console.Terminal);
  ReleaseTerminal(*console.Terminal);
}

// The break key takes effect at the next console output.
void CheckBreak(Console& console) {
  if (!TakeBreakRequest()) return;
  WriteText(console, "^C");
  EndLine(console);
  if (console.OnBreak != nullptr) console.OnBreak(console);
}

void ScrollWindowUp(Screen& screen) {
  const ScreenWindow& w = screen.Window;
  for (int row = w.Top; row < w.Bottom; ++row) {
    for (int column = w.Left; column <= w.Right; ++column) {
      screen.Cells[row - 1][column - 1] = screen.Cells[row][column - 1];
    }
  }
  for (int column = w.Left; column <= w.Right; ++column) {
    screen.Cells[w.Bottom - 1][column - 1] = BlankCell(screen);
  }
}

void NewLine(Screen& screen) {
  screen.CursorColumn = screen.Window.Left;
  if (screen.CursorRow < screen.Window.Bottom) {
    ++screen.CursorRow;
  } else {
    ScrollWindowUp(screen);
  }
}

void PutByte(Screen& screen, char byte) {
  screen.Cells[screen.CursorRow - 1][screen.CursorColumn - 1] =
      Cell{static_cast<uint8_t>(byte), screen.TextColour, screen.BackgroundColour};
  // As on the DOS console, the cursor leaves the right-most column at once.
  if (screen.CursorColumn < screen.Window.Right) {
    ++screen.CursorColumn;
  } else {
    NewLine(screen);
  }
}

// Writes a text that ends before the window's right edge and holds no bell
// straight into its row: the counting loop writes one per log line.
bool WriteWithinRow(Screen& screen, std::string_view text) {
  const int column = screen.CursorColumn;
  if (static_cast<int>(text.size()) >= screen.Window.Right - column + 1) return false;
  if (memchr(text.data(), kBell, text.size()) != nullptr) return false;
  const Cell colours{0, screen.TextColour, screen.BackgroundColour};
  Cell* cell = &screen.Cells[screen.CursorRow - 1][column - 1];
  for (const char byte : text) {
    *cell = colours;
    cell->Byte = static_cast<uint8_t>(byte);
    ++cell;
  }
  screen.CursorColumn = column + static_cast<int>(text.size());
  return true;
}

}  // namespace

void ClearScreen(Console& console) {
  BeginCellChange(console);
  Screen& screen = console.Buffer;
  for (int row = screen.Window.Top; row <= screen.Window.Bottom; ++row) {
    for (int column = screen.Window.Left; column <= screen.Window.Right; ++column) {
      screen.Cells[row - 1][column - 1] = BlankCell(screen);
    }
  }
  screen.CursorColumn = screen.Window.Left;
  screen.CursorRow = screen.Window.Top;
  EndCellChange(console);
}

void SetWindow(Console& console, int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom) {
    return;
  }
  Screen& screen = console.Buffer;
  screen.Window = ScreenWindow{left, top, right, bottom};
  screen.CursorColumn = left;
  screen.CursorRow = top;
}

void MoveCursor(Console& console, int column, int row) {
  Screen& screen = console.Buffer;
  const ScreenWindow& w = screen.Window;
  if (column < 1 || row < 1 || column > w.Right - w.Left + 1 || row > w.Bottom - w.Top + 1) return;
  screen.CursorColumn = w.Left + column - 1;
  screen.CursorRow = w.Top + row - 1;
}

void SetTextColour(Console& console, int colour) {
  console.Buffer.TextColour = static_cast<uint8_t>(colour & 15);
}

void SetBackgroundColour(Console& console, int colour) {
  console.Buffer.BackgroundColour = static_cast<uint8_t>(colour & 7);
}

void WriteText(Console& console, std::string_view text) {
  CheckBreak(console);
  BeginCellChange(console);
  if (WriteWithinRow(console.Buffer, text)) {
    EndCellChange(console);
    return;
  }
  for (char byte : text) {
    if (byte == kBell) {
      ++console.BellsRung;
      if (console.Terminal != nullptr) RingTerminalBell(*console.Terminal);
      continue;
    }
    PutByte(console.Buffer, byte);
  }
  EndCellChange(console);
}

void WriteText(Console& console, int64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  WriteText(console, std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

void EndLine(Console& console) {
  CheckBreak(console);
  BeginCellChange(console);
  NewLine(console.Buffer);
  EndCellChange(console);
}

int CursorColumnInWindow(const Console& console) {
  return console.Buffer.CursorColumn - console.Buffer.Window.Left + 1;
}

int CursorRowInWindow(const Console& console) {
  return console.Buffer.CursorRow - console.Buffer.Window.Top + 1;
}

std::string ScreenRowBytes(const Console& console, int row) {
  std::string bytes(kScreenColumns, ' ');
  for (int column = 0; column < kScreenColumns; ++column) {
    bytes[column] = static_cast<char>(console.Buffer.Cells[row - 1][column].Byte);
  }
  return bytes;
}
