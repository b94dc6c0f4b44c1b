/*
 * Turns the screen's code page 437 bytes into UTF-8, holding all rows back until the last used one
 * is known, so that empty rows above it stay as blank lines.
 */
#include "console/transcript.h"

#include "platform/cp437.h"

std::string RenderTranscript(const Screen& screen) {
  std::string rows[kScreenRows];
  int last_used_row = -1;
  for (int row = 0; row < kScreenRows; ++row) {
    int width = kScreenColumns;
    while (width > 0 && (screen.Cells[row][width - 1].Byte == ' ' ||
                         screen.Cells[row][width - 1].Byte == 0)) {
      --width;
    }
    for (int column = 0; column < width; ++column) {
      AppendCp437AsUtf8(rows[row], screen.Cells[row][column].Byte);
    }
    if (width > 0) last_used_row = row;
  }
  std::string text;
  for (int row = 0; row <= last_used_row; ++row) {
    text += rows[row];
    text += '\n';
  }
  return text;
}
