/*
 * Draws a fixed five-row box through the console, setting the colours first because every row is
 * written in the colours then in force, and puts the background back to black last.
 */
#include "run/banner.h"

#include "version.h"

namespace {

constexpr int kBannerColumn = 9;
constexpr int kYellow = 14;
constexpr int kMagenta = 5;
constexpr int kBlack = 0;

// Code page 437 box bytes.
constexpr char kTopEdge[] =
    " \xD6\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB7 ";
constexpr char kBottomEdge[] =
    " \xD3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBD ";
// Row 2 is 13 characters here, the version text, then 45 in kTitleEnd; the other rows are 63 wide,
// so the right edge lines up only with a 5-character version. The space after \xBA also ends the
// hex escape, which would swallow a following hex digit.
constexpr char kTitleStart[] = " \xBA  CALLSUMS ";
constexpr char kTitleEnd[] = " Statistics Generator For the Spitfire BBS \xBA ";
constexpr char kLine3[] = " \xBA   Counts the caller log and writes the board's bulletins  \xBA ";
constexpr char kLine4[] = " \xBA     Plain and ANSI colour statistics for every caller     \xBA ";

void BannerRow(Console& console, int row, std::string_view text) {
  MoveCursor(console, kBannerColumn, row);
  WriteText(console, text);
  EndLine(console);
}

}  // namespace

void ShowBanner(Console& console) {
  SetTextColour(console, kYellow);
  SetBackgroundColour(console, kMagenta);
  BannerRow(console, 1, kTopEdge);
  // Spelled out instead of using BannerRow, since the three pieces must follow one another on one
  // row.
  MoveCursor(console, kBannerColumn, 2);
  WriteText(console, kTitleStart);
  WriteText(console, kVersionText);
  WriteText(console, kTitleEnd);
  EndLine(console);
  BannerRow(console, 3, kLine3);
  BannerRow(console, 4, kLine4);
  BannerRow(console, 5, kBottomEdge);
  EndLine(console);
  EndLine(console);
  SetBackgroundColour(console, kBlack);
}
