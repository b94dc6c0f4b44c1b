/*
 * Checks the console operations on the in-memory screen alone: no Console here has a Terminal, so
 * nothing is drawn. ScreenText reads cells by whole-screen position, while CursorOf gives the
 * cursor relative to the window. The break key is played by raising SIGINT in the process itself,
 * with the former signal action put back at the end. The rewriting test plays the same events on
 * two consoles and compares them through StateOf after each count.
 */
#include "console/console.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/signals.h"

namespace {

// The screen's rows, trailing blanks trimmed and the empty rows at the
// bottom dropped, so that a test spells out only the rows it cares about.
std::vector<std::string> ScreenText(const Console& console) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text = ScreenRowBytes(console, row);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

struct CursorAt {
  int Column;
  int Row;
  bool operator==(const CursorAt&) const = default;
};

CursorAt CursorOf(const Console& console) {
  return {CursorColumnInWindow(console), CursorRowInWindow(console)};
}

std::ostream& operator<<(std::ostream& out, const CursorAt& at) {
  return out << "(" << at.Column << ", " << at.Row << ")";
}

// --- Writing and wrapping ---

TEST(Console, TextWrapsAtTheWindowsRightEdge) {
  Console console;
  // Columns 11 to 20 make ten cells, so the ten letters fill the row exactly and the J, in the
  // right-most one, moves the cursor on.
  SetWindow(console, 11, 3, 20, 6);
  WriteText(console, "ABCDEFGHIJ");
  // As on the DOS console, the cursor leaves the right-most column at once.
  EXPECT_EQ(CursorOf(console), (CursorAt{1, 2}));
  WriteText(console, "KLM");
  EXPECT_EQ(ScreenText(console), (std::vector<std::string>{
                                     "",
                                     "",
                                     "          ABCDEFGHIJ",
                                     "          KLM",
                                 }));
  EXPECT_EQ(CursorOf(console), (CursorAt{4, 2}));
}

TEST(Console, TextPastTheLastRowScrollsTheWindowOnly) {
  Console console;
  MoveCursor(console, 1, 2);
  WriteText(console, "outside above");
  for (int row = 3; row <= 5; ++row) {
    MoveCursor(console, 1, row);
    WriteText(console, "L-----RR");
  }
  MoveCursor(console, 1, 7);
  WriteText(console, "outside below");
  SetWindow(console, 3, 3, 6, 5);
  // The window is four columns by three rows. The last c fills its bottom right cell and scrolls
  // it, which drops aaaa, and dd goes into the blanked row. The text left and right of columns 3
  // to 6 must stay.
  WriteText(console, "aaaabbbbccccdd");
  EXPECT_EQ(ScreenText(console), (std::vector<std::string>{
                                     "",
                                     "outside above",
                                     "L-bbbbRR",
                                     "L-ccccRR",
                                     "L-dd  RR",
                                     "",
                                     "outside below",
                                 }));
  EXPECT_EQ(CursorOf(console), (CursorAt{3, 3}));
}

TEST(Console, WritingTheBottomRightCellScrollsAtOnce) {
  Console console;
  WriteText(console, "top");
  MoveCursor(console, 80, 25);
  WriteText(console, "Z");
  // The Z lands in row 25 and the window scrolls at once, so it ends up in row 24 under 23 empty
  // rows, and the word in row 1 is gone.
  std::vector<std::string> expected(23, "");
  expected.push_back(std::string(79, ' ') + "Z");
  EXPECT_EQ(ScreenText(console), expected);
  EXPECT_EQ(CursorOf(console), (CursorAt{1, 25}));
}

TEST(Console, EndLineOnTheLastRowBlanksTheNewRowInTheCurrentColours) {
  Console console;
  SetWindow(console, 1, 7, 80, 8);
  WriteText(console, "first");
  EndLine(console);
  WriteText(console, "second");
  SetTextColour(console, 14);
  SetBackgroundColour(console, 5);
  // Row 8 is the window's last, so this scrolls: "second" moves up to row 7, "first" is lost, and
  // the new row 8 takes colours 14 and 5.
  EndLine(console);
  EXPECT_EQ(ScreenText(console), (std::vector<std::string>{"", "", "", "", "", "", "second"}));
  for (int column = 0; column < kScreenColumns; ++column) {
    const Cell& cell = console.Buffer.Cells[7][column];
    EXPECT_EQ(cell.TextColour, 14) << column;
    EXPECT_EQ(cell.BackgroundColour, 5) << column;
  }
  // The row that moved up keeps the colours it was written in.
  EXPECT_EQ(console.Buffer.Cells[6][0].BackgroundColour, kStartColour);
  EXPECT_EQ(CursorOf(console), (CursorAt{1, 2}));
}

TEST(Console, CellsTakeTheColoursInForce) {
  Console console;
  SetTextColour(console, 14);
  SetBackgroundColour(console, 5);
  WriteText(console, "a");
  SetBackgroundColour(console, 0);
  WriteText(console, "b");
  const Cell& a = console.Buffer.Cells[0][0];
  const Cell& b = console.Buffer.Cells[0][1];
  EXPECT_EQ((std::vector<int>{a.Byte, a.TextColour, a.BackgroundColour}),
            (std::vector<int>{'a', 14, 5}));
  EXPECT_EQ((std::vector<int>{b.Byte, b.TextColour, b.BackgroundColour}),
            (std::vector<int>{'b', 14, 0}));
  // Untouched cells keep the terminal's own colours.
  EXPECT_EQ(console.Buffer.Cells[0][2].TextColour, kStartColour);
}

TEST(Console, BellRingsAndTakesNoCell) {
  Console console;
  SetWindow(console, 1, 1, 3, 25);
  WriteText(console, "A\aB\aC");
  EXPECT_EQ(ScreenText(console), (std::vector<std::string>{"ABC"}));
  EXPECT_EQ(console.BellsRung, 2);
  EXPECT_EQ(CursorOf(console), (CursorAt{1, 2}));
  // A bell right after the right-most column moves nothing either.
  WriteText(console, "\a");
  EXPECT_EQ(CursorOf(console), (CursorAt{1, 2}));
}

TEST(Console, BytesAreStoredAsTheyCome) {
  Console console;
  // The length is given because the text starts with a zero byte, which would end a C string. CR
  // and LF take cells too, so five bytes leave the cursor at column 6.
  WriteText(console, std::string("\x00\x0D\x0A\x1B\xFF", 5));
  EXPECT_EQ(ScreenRowBytes(console, 1).substr(0, 6), std::string("\x00\x0D\x0A\x1B\xFF ", 6));
  EXPECT_EQ(CursorOf(console), (CursorAt{6, 1}));
}

TEST(Console, IntegersAreWrittenInShortestDecimal) {
  const struct {
    int64_t Number;
    const char* Text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {32767, "32767"},
      {-32768, "-32768"},
      {1234567890123, "1234567890123"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    Console console;
    WriteText(console, c.Number);
    EXPECT_EQ(ScreenText(console), (std::vector<std::string>{c.Text})) << c.Number;
  }
}

// --- Window and cursor ---

TEST(Console, MoveCursorOutsideTheWindowDoesNothing) {
  // The window below has columns 1 to 10 and rows 1 to 4, so 11 and 5 are the first values past
  // its end, as 0 is the last before its start.
  const CursorAt outside[] = {{0, 1}, {1, 0}, {11, 1}, {1, 5}, {-1, -1}, {11, 5}};
  for (const CursorAt& at : outside) {
    Console console;
    SetWindow(console, 5, 5, 14, 8);  // 10 columns, 4 rows
    MoveCursor(console, 3, 2);
    MoveCursor(console, at.Column, at.Row);
    EXPECT_EQ(CursorOf(console), (CursorAt{3, 2})) << at;
  }
  Console console;
  SetWindow(console, 5, 5, 14, 8);
  MoveCursor(console, 9, 4);
  WriteText(console, "x");
  // Column 9 of a window starting at 5 is screen column 5 + 9 - 1 = 13, index 12 in the row's
  // bytes.
  EXPECT_EQ(ScreenRowBytes(console, 8).substr(12, 1), "x");
}

TEST(Console, SetWindowThatDoesNotFitTheScreenDoesNothing) {
  // Each rectangle breaks exactly one of SetWindow's six conditions: left, top, right and bottom
  // beyond the screen, then left past right and top past bottom.
  const ScreenWindow misfits[] = {
      {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {5, 1, 4, 25}, {1, 5, 80, 4},
  };
  for (const ScreenWindow& w : misfits) {
    Console console;
    SetWindow(console, 2, 2, 10, 10);
    // Away from (1, 1), so that a refused SetWindow which still moved the cursor would be noticed.
    MoveCursor(console, 4, 3);
    SetWindow(console, w.Left, w.Top, w.Right, w.Bottom);
    const ScreenWindow& now = console.Buffer.Window;
    EXPECT_EQ((std::vector<int>{now.Left, now.Top, now.Right, now.Bottom}),
              (std::vector<int>{2, 2, 10, 10}))
        << w.Left << "," << w.Top << "," << w.Right << "," << w.Bottom;
    EXPECT_EQ(CursorOf(console), (CursorAt{4, 3}));
  }
  Console console;
  SetWindow(console, 1, 25, 80, 25);  // one row is enough
  EXPECT_EQ(console.Buffer.Window.Top, 25);
  EXPECT_EQ(CursorOf(console), (CursorAt{1, 1}));
}

TEST(Console, ClearScreenClearsTheWindowOnly) {
  Console console;
  for (int row = 1; row <= 10; ++row) {
    MoveCursor(console, 1, row);
    WriteText(console, std::string(80, 'x'));
  }
  SetTextColour(console, 14);
  SetBackgroundColour(console, 5);
  SetWindow(console, 5, 3, 10, 6);
  MoveCursor(console, 4, 4);
  ClearScreen(console);
  const std::string full(80, 'x');
  const std::string holed = "xxxx      " + std::string(70, 'x');
  EXPECT_EQ(ScreenText(console), (std::vector<std::string>{full, full, holed, holed, holed, holed,
                                                           full, full, full, full}));
  EXPECT_EQ(CursorOf(console), (CursorAt{1, 1}));
  // Cells is 0-based: [2][4] is row 3, column 5, the window's top left cell, and [2][3] is its
  // neighbour just outside.
  EXPECT_EQ(console.Buffer.Cells[2][4].BackgroundColour, 5);
  EXPECT_EQ(console.Buffer.Cells[2][3].BackgroundColour, kStartColour);
}

// --- Break key ---

Console* g_broken_console = nullptr;
std::vector<std::string> g_screen_at_break;

// OnBreak is a plain function pointer and can carry no test state, so the findings go into
// globals. The screen is recorded during the call, after ^C and its line end but before the
// interrupted number is written.
void RecordBreak(Console& console) {
  g_broken_console = &console;
  g_screen_at_break = ScreenText(console);
}

TEST(Console, BreakKeyWritesCaretCAndEndsTheLineAtTheNextOutput) {
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  InstallBreakHandler();
  Console console;
  console.OnBreak = RecordBreak;
  WriteText(console, "Processing Line: ");
  raise(SIGINT);
  MoveCursor(console, 18, 1);  // moving the cursor is no output
  EXPECT_EQ(g_broken_console, nullptr);
  WriteText(console, 1234);
  sigaction(SIGINT, &previous, nullptr);
  EXPECT_EQ(g_broken_console, &console);
  EXPECT_EQ(g_screen_at_break, (std::vector<std::string>{"Processing Line: ^C"}));
  EXPECT_EQ(CursorOf(console), (CursorAt{5, 2}));  // the test's break handler returned
}

}  // namespace

// --- Rewriting a text shown at one place ---

// All of a console's state that output depends on, as text to compare.
std::string StateOf(const Console& console) {
  // The Changes stamp is left out: one counter serves every console, so two consoles with the same
  // screen still carry different stamps.
  const Screen& screen = console.Buffer;
  std::string state;
  for (const auto& row : screen.Cells) {
    for (const Cell& cell : row) {
      state += static_cast<char>(cell.Byte);
      // The start colour gives 255 % 32 = 31, clear of the real colours 0 to 15, so the remainder
      // merges no two values a cell can hold.
      state += static_cast<char>('A' + cell.TextColour % 32);
      state += static_cast<char>('A' + cell.BackgroundColour % 32);
    }
  }
  const ScreenWindow& w = screen.Window;
  for (const int value : {screen.CursorColumn, screen.CursorRow, w.Left, w.Top, w.Right, w.Bottom,
                          int{screen.TextColour}, int{screen.BackgroundColour}, console.BellsRung}) {
    state += " " + std::to_string(value);
  }
  return state;
}

void IgnoreBreak(Console&) {}

TEST(Console, RewriteTextLeavesTheScreenOfAWholeWrite) {
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  InstallBreakHandler();
  // What happens to the console between two counts, at the count before which it happens.
  const std::pair<int, void (*)(Console&)> between[] = {
      {15, [](Console& c) { MoveCursor(c, 1, 3), WriteText(c, "elsewhere"); }},
      {55, [](Console& c) { MoveCursor(c, 18, 1), WriteText(c, "##"); }},  // over the count
      {56, [](Console& c) { MoveCursor(c, 2, 2); }},
      {205, [](Console& c) { SetTextColour(c, 4); }},
      {206, [](Console& c) { SetBackgroundColour(c, 2); }},
      {305, [](Console& c) { SetWindow(c, 5, 2, 40, 10); }},
      {405, [](Console& c) { ClearScreen(c); }},
      {406, [](Console& c) { EndLine(c); }},
      {505, [](Console& c) { SetWindow(c, 1, 1, 19, 5); }},  // the count wraps into row 2
      {605, [](Console& c) { SetWindow(c, 1, 1, 80, 25); }},
      {1005, [](Console& c) { WriteText(c, "\a"); }},
  };
  Console whole;
  Console rewritten;
  whole.OnBreak = rewritten.OnBreak = IgnoreBreak;
  // A fresh record has size 0, so the first count, one digit long, is written whole.
  ShownText shown;
  std::string last;
  for (int count = 1; count <= 1100; ++count) {
    for (const auto& [at, change] : between) {
      if (at != count) continue;
      change(whole);
      // The change stamps the console anew, so the record in `shown` no longer matches and the
      // next RewriteText writes the whole text.
      change(rewritten);
    }
    const std::string text = std::to_string(count);
    // Counts matching first bytes only between texts of equal length: from 129 to 130 it is 1 and
    // two digits are rewritten, from 99 to 100 it stays 0.
    size_t same = 0;
    while (text.size() == last.size() && same < text.size() && text[same] == last[same]) ++same;
    last = text;
    // Two in a row reach both break paths: at 705 the record is current and ShowBreakBeforeText
    // runs, which sets its stamp to 0, so at 706 WriteShownText meets the request through
    // CheckBreak.
    const bool break_key = count == 705 || count == 706;  // ^C goes where the count would
    MoveCursor(whole, 18, 1);
    if (break_key) raise(SIGINT);
    WriteText(whole, text);
    // Writing to the first console used up the request, so the second needs one of its own.
    if (break_key) raise(SIGINT);
    RewriteText(rewritten, 18, 1, text, same, shown);
    ASSERT_EQ(StateOf(rewritten), StateOf(whole)) << "at count " << count;
  }
  sigaction(SIGINT, &previous, nullptr);
}
