/*
 * Shows each bulletin's progress line and reports success without touching a file or reading the
 * tally.
 */
#include "bulletin/ansi_bulletin.h"
#include "bulletin/plain_bulletin.h"

// Placeholder until the bulletins land: the status lines only.
Status WritePlainBulletin(FileSystem&, Console& console, std::string_view, std::string_view,
                          const ReportPeriod&, const Tally&) {
  MoveCursor(console, 1, 3);
  WriteText(console, "Writing Ascii Bulletin.....");
  EndLine(console);
  // The label fills columns 1 to 27, so DONE! starts over its last dot.
  MoveCursor(console, 27, 3);
  WriteText(console, "DONE!");
  EndLine(console);
  return Success();
}

// The generator and the byte passed by reference are left as they came.
Status WriteAnsiBulletin(FileSystem&, Console& console, std::string_view, std::string_view,
                         const ReportPeriod&, const Tally&, RandomGenerator&, uint8_t&) {
  MoveCursor(console, 1, 4);
  WriteText(console, "Writing Ansi Bulletin......");
  EndLine(console);
  MoveCursor(console, 27, 4);
  WriteText(console, "DONE!");
  EndLine(console);
  return Success();
}
