/*
 * Checks the exact bytes the drawing functions append for a given screen and, where a whole
 * console is drawn, what a fake terminal holds after taking those bytes. The link between calls is
 * the TerminalPicture, the record of what the terminal already shows: drawing compares the screen
 * with it and brings it up to date. One picture therefore has to go through a sequence of calls in
 * the order their bytes are sent. Byte-exact tests start from BlankPicture and use ChangesFrom,
 * while tests of the visible result go through DrawnOn and also expect no faults.
 */
#include "console/terminal_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "support/fake_terminal.h"

namespace {

// Code page 437 as the PC shows it, 16 bytes to a line; byte 0 is a blank
// cell and byte 255 the no-break space.
const std::string kGlyphChart[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»",  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩",  "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

// Only the size is set. The default picture counts as blank with cursor and colours unknown, so
// the first cell drawn is expected to bring both a cursor move and a full colour sequence.
TerminalPicture BlankPicture(int columns = kScreenColumns, int rows = kScreenRows) {
  TerminalPicture picture;
  picture.Columns = columns;
  picture.Rows = rows;
  return picture;
}

// The picture is taken by reference because drawing updates it: a second call with the same screen
// gives an empty string.
std::string ChangesFrom(TerminalPicture& shown, const Screen& screen) {
  std::string out;
  AppendScreenChanges(out, shown, screen);
  return out;
}

// Draws `console` on a fresh fake terminal of the given size, from a clear.
FakeTerminal DrawnOn(const Console& console, int columns, int rows) {
  // Picture and fake terminal need the same size, since the drawing is cut at the picture's edges
  // but lands on the terminal's.
  TerminalPicture shown = BlankPicture(columns, rows);
  std::string out;
  AppendClearTerminal(out, shown);
  AppendScreenChanges(out, shown, console.Buffer);
  FakeTerminal terminal = MakeFakeTerminal(columns, rows);
  FeedFakeTerminal(terminal, out);
  return terminal;
}

// A count above the terminal's height would pad the result with empty strings.
std::vector<std::string> Rows(const FakeTerminal& terminal, int count) {
  std::vector<std::string> rows = FakeTerminalRows(terminal);
  rows.resize(count);
  return rows;
}

// --- Glyphs ---

TEST(TerminalRender, EveryByteGoesOutAsItsGlyph) {
  Console console;
  SetTextColour(console, 7);
  SetBackgroundColour(console, 1);
  // A window 64 columns wide puts the 256 bytes on four rows of 64.
  SetWindow(console, 1, 1, 64, 25);
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    if (byte == 7) {
      // WriteText rings on BEL, so its cell is filled by hand.
      console.Buffer.Cells[0][7] = Cell{7, 7, 1};
      // Byte 7 belongs in column 8, index 7 of the row, so byte 8 must go on at column 9.
      MoveCursor(console, 9, 1);
      continue;
    }
    // The explicit length of 1 lets byte 0 through as a character; as a C string it would be
    // empty.
    WriteText(console, std::string_view(&c, 1));
  }
  const FakeTerminal terminal = DrawnOn(console, 80, 25);
  EXPECT_EQ(terminal.Faults, std::vector<std::string>{});
  std::vector<std::string> expected;
  // Each expected row joins four chart lines of 16 glyphs, so the first holds bytes 0 to 63.
  for (int line = 0; line < 16; line += 4) {
    expected.push_back(kGlyphChart[line] + kGlyphChart[line + 1] + kGlyphChart[line + 2] +
                       kGlyphChart[line + 3]);
  }
  EXPECT_EQ(Rows(terminal, 4), expected);
  EXPECT_EQ(terminal.Bells, 0);
  // Columns and rows count from 1 here: byte 1 is in column 2, and byte 127 = 64 + 63 is in column
  // 64 of row 2.
  EXPECT_EQ(FakeTerminalCell(terminal, 2, 1).Glyph, "☺");
  EXPECT_EQ(FakeTerminalCell(terminal, 0x1B + 1, 1).Glyph, "←");
  EXPECT_EQ(FakeTerminalCell(terminal, 64, 2).Glyph, "⌂");
  // Even the blank cell of byte 0 carries its colours: text 7 becomes 37 and background 1 becomes
  // 44.
  EXPECT_EQ(FakeTerminalCell(terminal, 1, 1).Text, 37);
  EXPECT_EQ(FakeTerminalCell(terminal, 1, 1).Background, 44);
}

TEST(TerminalRender, ControlGlyphsGetTheCursorPlacedAfterThem) {
  // A few terminals draw these symbols two columns wide.
  Screen screen;
  screen.Cells[0][0].Byte = 0x01;
  screen.Cells[0][1].Byte = 'A';
  TerminalPicture shown = BlankPicture();
  // The A is right beside the symbol, yet a move to column 2 is expected, so its place does not
  // depend on how wide the symbol came out.
  EXPECT_EQ(ChangesFrom(shown, screen), "\x1b[1;1H\x1b[0;39;49m☺\x1b[1;2HA");
}

// --- Colours ---

TEST(TerminalRender, ColoursBecomeSgr) {
  // The PC numbers blue 1 and red 4, SGR the other way round, so 1 becomes 34 and 4 becomes 31.
  // Text colours from 8 up use the bright range: 14 is 8 + 6, PC yellow, which is 93. The start
  // colour maps to the terminal's defaults, 39 and 49.
  const struct {
    uint8_t Text;
    uint8_t Background;
    const char* Sgr;
  } cases[] = {
      {kStartColour, kStartColour, "\x1b[0;39;49m"},
      {14, 5, "\x1b[0;93;45m"},  // the banner's yellow on magenta
      {14, 0, "\x1b[0;93;40m"},
      {0, 7, "\x1b[0;30;47m"},
      {1, 4, "\x1b[0;34;41m"},  // blue on red
      {2, 2, "\x1b[0;32;42m"},
      {3, 6, "\x1b[0;36;43m"},  // cyan on brown
      {4, 1, "\x1b[0;31;44m"},
      {6, 3, "\x1b[0;33;46m"},
      {7, kStartColour, "\x1b[0;37;49m"},
      {8, 0, "\x1b[0;90;40m"},
      {9, 0, "\x1b[0;94;40m"},
      {12, 0, "\x1b[0;91;40m"},
      {15, kStartColour, "\x1b[0;97;49m"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendCellColours(out, c.Text, c.Background);
    // The braces make ints of the uint8_t values, which would otherwise print as characters.
    EXPECT_EQ(out, c.Sgr) << int{c.Text} << " on " << int{c.Background};
  }
}

TEST(TerminalRender, ColoursChangeOnlyWhereTheCellsDo) {
  Screen screen;
  screen.Cells[0][0] = Cell{'A', 14, 5};
  screen.Cells[0][1] = Cell{'B', 14, 5};
  screen.Cells[0][2] = Cell{'C', 12, 5};
  TerminalPicture shown = BlankPicture();
  // Only the text colour differs at C, but the leading 0 resets everything, so the background has
  // to be stated again.
  EXPECT_EQ(ChangesFrom(shown, screen), "\x1b[1;1H\x1b[0;93;45mAB\x1b[0;91;45mC");
}

// --- Drawing only the changes ---

TEST(TerminalRender, OnlyChangedCellsAreDrawn) {
  Console console;
  SetWindow(console, 1, 7, 80, 24);
  SetTextColour(console, 14);
  SetBackgroundColour(console, 0);
  ClearScreen(console);
  WriteText(console, "Processing Line: ");
  WriteText(console, 99);
  TerminalPicture shown = BlankPicture();
  // The returned bytes are not needed; the call brings the picture level with the console before
  // the next change.
  ChangesFrom(shown, console.Buffer);
  // Row 1 of the window is row 7 of the screen, and the label takes 17 columns, so the number
  // starts at column 18. Going from 99 to 100 changes three cells: both nines and the blank after
  // them.
  MoveCursor(console, 18, 1);
  WriteText(console, 100);
  EXPECT_EQ(ChangesFrom(shown, console.Buffer), "\x1b[7;18H\x1b[0;93;40m100");
  EXPECT_EQ(ChangesFrom(shown, console.Buffer), "");
}

TEST(TerminalRender, GapsBetweenChangesMoveTheCursor) {
  Screen screen;
  screen.Cells[0][0].Byte = 'A';
  screen.Cells[0][4].Byte = 'B';
  screen.Cells[2][0].Byte = 'C';
  TerminalPicture shown = BlankPicture();
  // The colours are sent once, as moving the cursor does not alter them.
  EXPECT_EQ(ChangesFrom(shown, screen), "\x1b[1;1H\x1b[0;39;49mA\x1b[1;5HB\x1b[3;1HC");
}

TEST(TerminalRender, ClearingDrawsEverythingAnew) {
  Screen screen;
  screen.Cells[1][1].Byte = 'A';
  TerminalPicture shown = BlankPicture();
  ChangesFrom(shown, screen);
  std::string out;
  AppendClearTerminal(out, shown);
  AppendScreenChanges(out, shown, screen);
  // The A is sent again because clearing also blanks the picture. The colour reset comes before
  // the erase, since many terminals erase with the current background.
  EXPECT_EQ(out, "\x1b[0m\x1b[H\x1b[2J\x1b[2;2H\x1b[0;39;49mA");
}

// --- Edges of the terminal ---

TEST(TerminalRender, NothingLeansOnTheLastColumnsWrap) {
  Screen screen;
  screen.Cells[0][79].Byte = 'X';
  screen.Cells[1][0].Byte = 'Y';
  TerminalPicture shown = BlankPicture();
  // After a character in the last column terminals differ on where the cursor stands, so the next
  // row needs its own move.
  EXPECT_EQ(ChangesFrom(shown, screen), "\x1b[1;80H\x1b[0;39;49mX\x1b[2;1HY");
}

TEST(TerminalRender, ASmallerTerminalShowsThePartThatFits) {
  Screen screen;
  const std::string rows[3] = {"ABCDEFG", "HI", "JK"};
  for (int row = 0; row < 3; ++row) {
    for (size_t column = 0; column < rows[row].size(); ++column) {
      screen.Cells[row][column].Byte = static_cast<uint8_t>(rows[row][column]);
    }
  }
  // Five columns by two rows cut F and G from the first row and leave out the third.
  TerminalPicture shown = BlankPicture(5, 2);
  EXPECT_EQ(ChangesFrom(shown, screen), "\x1b[1;1H\x1b[0;39;49mABCDE\x1b[2;1HHI");
}

TEST(TerminalRender, AFullScreenOnA60By20TerminalIsCutNotWrapped) {
  Console console;
  for (int row = 1; row <= kScreenRows; ++row) {
    MoveCursor(console, 1, row);
    // The bottom row gets 79 characters because an 80th would scroll the screen. A different
    // letter on each row makes a wrapped or shifted row show up in the comparison.
    const std::string text(row == kScreenRows ? 79 : 80, static_cast<char>('a' + row - 1));
    WriteText(console, text);
  }
  const FakeTerminal terminal = DrawnOn(console, 60, 20);
  EXPECT_EQ(terminal.Faults, std::vector<std::string>{});
  std::vector<std::string> expected;
  for (int row = 1; row <= 20; ++row)
    expected.push_back(std::string(60, static_cast<char>('a' + row - 1)));
  EXPECT_EQ(FakeTerminalRows(terminal), expected);
}

TEST(TerminalRender, AFullScreenFillsAnExactTerminalWithoutWrapping) {
  Console console;
  for (int row = 1; row <= kScreenRows; ++row) {
    MoveCursor(console, 1, row);
    const std::string text(row == kScreenRows ? 79 : 80, '#');
    WriteText(console, text);
  }
  console.Buffer.Cells[24][79].Byte = '@';  // writing it would scroll
  const FakeTerminal terminal = DrawnOn(console, 80, 25);
  EXPECT_EQ(terminal.Faults, std::vector<std::string>{});
  EXPECT_EQ(FakeTerminalRows(terminal)[24], std::string(79, '#') + "@");
  EXPECT_EQ(FakeTerminalRows(terminal)[0], std::string(80, '#'));
}

// --- Leaving ---

TEST(TerminalRender, LeavingPutsTheCursorAtTheConsolesCursorInsideTheTerminal) {
  // The cursor is held within the terminal: column 80, row 13 on a 60 by 10 terminal becomes
  // column 60, row 10. The escape sequence names the row first.
  const struct {
    int Column, Row, TerminalColumns, TerminalRows;
    const char* Bytes;
  } cases[] = {
      {1, 13, 80, 25, "\x1b[0m\x1b[13;1H\x1b[?25h"},
      {80, 13, 60, 10, "\x1b[0m\x1b[10;60H\x1b[?25h"},
      {18, 7, 120, 50, "\x1b[0m\x1b[7;18H\x1b[?25h"},
  };
  for (const auto& c : cases) {
    Screen screen;
    screen.CursorColumn = c.Column;
    screen.CursorRow = c.Row;
    std::string out;
    AppendLeaveTerminal(out, BlankPicture(c.TerminalColumns, c.TerminalRows), screen);
    EXPECT_EQ(out, c.Bytes) << c.Column << "," << c.Row;
  }
}

}  // namespace
