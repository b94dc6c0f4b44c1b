/*
 * Checks which cells count as blank, and that blank rows between used ones survive, by writing raw
 * bytes straight into a screen's cells.
 */
#include "console/transcript.h"

#include <gtest/gtest.h>

namespace {

// Row and column count from 1; nothing wraps, so the bytes must fit in the row.
void Put(Screen& screen, int row, int column, std::string_view bytes) {
  for (char byte : bytes) {
    screen.Cells[row - 1][column - 1].Byte = static_cast<uint8_t>(byte);
    ++column;
  }
}

TEST(Transcript, TrimsTrailingBlanksAndDropsEmptyBottomRows) {
  Screen screen;
  Put(screen, 1, 9, " \xD6\xC4\xB7 ");
  Put(screen, 3, 1, "Processing Line: 3   ");
  // The length keeps the two zero bytes in the view.
  Put(screen, 4, 1, std::string_view("tail\0\0", 6));  // byte 0 shows blank
  Put(screen, 5, 80, "!");
  screen.Cells[10][0].BackgroundColour = 5;  // a coloured blank is still blank
  EXPECT_EQ(RenderTranscript(screen),
            "         ╓─╖\n"
            "\n"
            "Processing Line: 3\n"
            "tail\n" +
                std::string(79, ' ') + "!\n");
}

TEST(Transcript, AnEmptyScreenGivesNoText) { EXPECT_EQ(RenderTranscript(Screen{}), ""); }

}  // namespace
