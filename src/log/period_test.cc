/*
 * Checks how a report period gets its dates: the start from a log on disk, the end from a given
 * day. Each table case writes its own log, opens it for counting, then compares the date, the
 * cleared window and the first line, still unread.
 */
#include "log/period.h"

#include <gtest/gtest.h>

#include "support/board_dir.h"

namespace {

TEST(OpenLogForCounting, TakesTheStartDateFromCharacters49To56) {
  const std::string stamp =
      ">>> This callers log was started at 10:00:00 on 01-31-95. <<< *CALLSUMS* v2.6 ";
  // The byte 26 literal is split because a hex escape would also take in the letters A to F after
  // it.
  const struct {
    const char* Name;
    std::string FirstLine;
    const char* StartDate;
  } cases[] = {
      {"stamp line", stamp, "01-31-95"},
      {"48 characters", std::string(48, 'x'), ""},
      {"shorter than 48", "short", ""},
      {"52 characters", std::string(48, 'x') + "ABCD", "ABCD"},
      {"byte 26 among the first 56", std::string(50, 'x') + "\x1A" "ABCDEFGH", "xx"},
      {"no stamp, long line", std::string(48, '-') + "0123456789", "01234567"},
      {"control bytes become ?", std::string(48, 'x') + "\x1B]0;\a\v\x7Fo", "?]0;???o"},
      {"an LF ends the first line", std::string(48, 'x') + "AB\nCDEFGH", "AB"},
  };
  for (const auto& c : cases) {
    BoardDir dir;
    dir.Write("callers.log", c.FirstLine + "\r\nsecond line\r\n");
    Console console;
    // Without old text the blank row below would not show that the window was cleared.
    WriteText(console, "old text");
    TextReader caller_log;
    ReportPeriod period;
    ASSERT_TRUE(OpenLogForCounting(RealFileSystem(), dir.PathOf("callers.log").c_str(), console,
                                   caller_log, period)
                    .Ok());
    EXPECT_EQ(period.StartDate, c.StartDate) << c.Name;
    EXPECT_EQ(ScreenRowBytes(console, 1), std::string(80, ' ')) << "window cleared";
    // The log is left open at its first line.
    char text[80];
    size_t length = 0;
    ASSERT_TRUE(ReadBoundedLine(caller_log, text, sizeof text, length).Ok());
    // With neither byte 26 nor LF present, find_first_of gives npos and substr keeps the whole
    // line.
    EXPECT_EQ(std::string(text, length), c.FirstLine.substr(0, c.FirstLine.find_first_of("\x1A\n")).substr(0, 80))
        << c.Name;
    EXPECT_TRUE(CloseTextReader(caller_log).Ok());
  }
}

TEST(SetEndDateFromClock, UsesTodaysDate) {
  ReportPeriod period;
  CalendarTime today;
  // The date keeps 26 of 2026 and pads day 1 to 01.
  today.Year = 2026;
  today.Month = 12;
  today.Day = 1;
  SetEndDateFromClock(today, period);
  EXPECT_EQ(period.EndDate, "12-01-26");
}

}  // namespace
