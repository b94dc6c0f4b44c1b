#include "console/console.h"

#include <atomic>
#include <charconv>
#include <cstring>

#include "console/terminal.h"
#include "platform/signals.h"

namespace {

constexpr char kBell = 7;

// The last stamp given to any console, so that no two states share one.
uint64_t g_last_change = 0;

void Stamp(Console& console) { console.Changes = ++g_last_change; }

Cell BlankCell(const Screen& screen) {
  return Cell{' ', screen.TextColour, screen.BackgroundColour};
}

// The terminal draws from a thread of its own, which reads the cells while
// they change: every cell byte is stored atomically (relaxed, which is a
// plain store), and only inside a marked change. Reads here stay plain, as
// this thread alone writes cells. Operations that move only the cursor or
// change colours touch no cell and need no marks.
void StoreByte(uint8_t& byte, uint8_t value) {
  std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_relaxed);
}
static_assert(std::atomic_ref<uint8_t>::is_always_lock_free);

void StoreCell(Cell& cell, Cell value) {
  StoreByte(cell.Byte, value.Byte);
  StoreByte(cell.TextColour, value.TextColour);
  StoreByte(cell.BackgroundColour, value.BackgroundColour);
}

void BeginCellChange(Console& console) {
  if (console.Terminal != nullptr) MarkCellsChanging(*console.Terminal);
}

void EndCellChange(Console& console) {
  if (console.Terminal != nullptr) MarkCellsChanged(*console.Terminal);
}

// A loop: the texts asked about are a few bytes long, too few for a call of memchr.
bool HoldsBell(std::string_view text) {
  for (const char byte : text) {
    if (byte == kBell) return true;
  }
  return false;
}

void ShowBreak(Console& console) {
  WriteText(console, "^C");
  EndLine(console);
  if (console.OnBreak != nullptr) console.OnBreak(console);
}

void ScrollWindowUp(Screen& screen) {
  const ScreenWindow& w = screen.Window;
  for (int row = w.Top; row < w.Bottom; ++row) {
    for (int column = w.Left; column <= w.Right; ++column) {
      StoreCell(screen.Cells[row - 1][column - 1], screen.Cells[row][column - 1]);
    }
  }
  for (int column = w.Left; column <= w.Right; ++column) {
    StoreCell(screen.Cells[w.Bottom - 1][column - 1], BlankCell(screen));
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
  StoreCell(screen.Cells[screen.CursorRow - 1][screen.CursorColumn - 1],
            Cell{static_cast<uint8_t>(byte), screen.TextColour, screen.BackgroundColour});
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
  Cell* cell = &screen.Cells[screen.CursorRow - 1][column - 1];
  for (const char byte : text) {
    StoreCell(*cell++,
              Cell{static_cast<uint8_t>(byte), screen.TextColour, screen.BackgroundColour});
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
      StoreCell(screen.Cells[row - 1][column - 1], BlankCell(screen));
    }
  }
  screen.CursorColumn = screen.Window.Left;
  screen.CursorRow = screen.Window.Top;
  Stamp(console);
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
  Stamp(console);
}

void MoveCursor(Console& console, int column, int row) {
  Screen& screen = console.Buffer;
  const ScreenWindow& w = screen.Window;
  if (column < 1 || row < 1 || column > w.Right - w.Left + 1 || row > w.Bottom - w.Top + 1) return;
  screen.CursorColumn = w.Left + column - 1;
  screen.CursorRow = w.Top + row - 1;
  Stamp(console);
}

void SetTextColour(Console& console, int colour) {
  console.Buffer.TextColour = static_cast<uint8_t>(colour & 15);
  Stamp(console);
}

void SetBackgroundColour(Console& console, int colour) {
  console.Buffer.BackgroundColour = static_cast<uint8_t>(colour & 7);
  Stamp(console);
}

namespace {

// WriteText once the break key has been seen to.
void WriteTextAfterBreakCheck(Console& console, std::string_view text) {
  BeginCellChange(console);
  Stamp(console);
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

}  // namespace

bool CheckBreak(Console& console) {
  if (!TakeBreakRequest()) return false;
  ShowBreak(console);
  return true;
}

void WriteText(Console& console, std::string_view text) {
  CheckBreak(console);
  WriteTextAfterBreakCheck(console, text);
}

void WriteTextAfterRun(Console& console, std::string_view text) {
  WriteTextAfterBreakCheck(console, text);
}

namespace {

// RewriteText where the text goes whole to its place, as WriteText would.
[[gnu::noinline]] void WriteShownText(Console& console, int column, int row,
                                      std::string_view text, ShownText& shown) {
  Screen& screen = console.Buffer;
  MoveCursor(console, column, row);
  const bool broke = CheckBreak(console);
  // Only a text written whole into its row leaves the bytes to keep in place.
  const bool in_row = !broke && CursorColumnInWindow(console) == column &&
                      CursorRowInWindow(console) == row &&
                      screen.CursorColumn + static_cast<int>(text.size()) <= screen.Window.Right &&
                      !HoldsBell(text);
  WriteTextAfterBreakCheck(console, text);
  shown.Changes = in_row ? console.Changes : 0;
  shown.Size = text.size();
  shown.End = &screen.Cells[screen.CursorRow - 1][screen.CursorColumn - 1];
}

// RewriteText once the break key was pressed: ^C where the text would go,
// then the text whole on the next row.
[[gnu::noinline]] void ShowBreakBeforeText(Console& console, int column, int row,
                                           std::string_view text, ShownText& shown) {
  MoveCursor(console, column, row);
  ShowBreak(console);
  WriteTextAfterBreakCheck(console, text);
  shown.Changes = 0;
}

}  // namespace

// Kept small, so that the counting loop can have it inline.
void RewriteText(Console& console, int column, int row, std::string_view text,
                 size_t same_bytes, ShownText& shown) {
  // Equal stamps: the cursor is still where the last text left it, at End.
  if (console.Changes == shown.Changes && text.size() == shown.Size &&
      same_bytes <= text.size()) [[likely]] {
    const std::string_view changed(text.data() + same_bytes, text.size() - same_bytes);
    if (!HoldsBell(changed)) {
      if (TakeBreakRequest()) [[unlikely]] {
        ShowBreakBeforeText(console, column, row, text, shown);
        return;
      }
      BeginCellChange(console);
      Cell* cell = shown.End - changed.size();
      for (const char byte : changed) StoreByte((cell++)->Byte, static_cast<uint8_t>(byte));
      Stamp(console);
      EndCellChange(console);
      shown.Changes = console.Changes;
      return;
    }
  }
  WriteShownText(console, column, row, text, shown);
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
  Stamp(console);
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
