/*
 * Checks the counting of calls by day and hour against answers reached by another route. Single
 * lines and small logs are counted into a fresh or reused series, which is then compared whole
 * with an expected one built by hand, its day numbers taken from std::chrono. The calendar is
 * checked at both ends and by round trips between day numbers and dates. The word-at-a-time time
 * and date readings are compared with plain ones over many valid and broken texts.
 */
#include "log/count/call_series.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/reference_count.h"

namespace {

// What a line should count as, worked out here by the calendar of the
// standard library rather than by the series' own arithmetic.
struct CallCase {
  const char* Name;
  std::string Line;
  bool Call;      // it holds "called at"
  int Year = 0;   // 0: undated
  unsigned Month = 0;
  unsigned Day = 0;
  int Hour = 0;
};

// A date that does not exist is reported here with its numbers, but the function still returns a
// day: EXPECT_TRUE records the failure and goes on.
int DaysSince1980(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                            std::chrono::day{day}};
  EXPECT_TRUE(date.ok()) << year << "-" << month << "-" << day;
  const year_month_day first{std::chrono::year{1980}, January, std::chrono::day{1}};
  return static_cast<int>((sys_days{date} - sys_days{first}).count());
}

// With an 8-character time, the time falls at offsets 10 to 17 from "called at" and the date at 22
// to 29. A shorter time needs a blank beside it, as in "9:02:45 ", or the date would move too.
std::string CallAt(const std::string& time, const std::string& date) {
  return "Jenny Lake called at " + time + " on " + date;
}

TEST(CallSeries, EachCallCountsInItsDayAndHourOrAsUndated) {
  // After 235 dots "called at" and the time, at 245 to 252, still lie within the first 255
  // characters, but the date would start at 257. The line is thus a call without a date.
  const std::string long_start(235, '.');
  const CallCase cases[] = {
      {"a call", CallAt("18:02:45", "03-14-96"), true, 1996, 3, 14, 18},
      {"midnight", CallAt("00:00:00", "03-14-96"), true, 1996, 3, 14, 0},
      {"the last second", CallAt("23:59:59", "03-14-96"), true, 1996, 3, 14, 23},
      {"hour 24", CallAt("24:00:00", "03-14-96"), true},
      {"minute 60", CallAt("12:60:00", "03-14-96"), true},
      {"second 60", CallAt("12:00:60", "03-14-96"), true},
      {"one-digit hour", CallAt("9:02:45 ", "03-14-96"), true},
      {"blank-led hour", CallAt(" 9:02:45", "03-14-96"), true},
      {"dashes in the time", CallAt("18-02-45", "03-14-96"), true},
      {"letters in the time", CallAt("ab:cd:ef", "03-14-96"), true},
      {"month 13", CallAt("18:02:45", "13-01-96"), true},
      {"month 0", CallAt("18:02:45", "00-10-96"), true},
      {"day 0", CallAt("18:02:45", "01-00-96"), true},
      {"day 32", CallAt("18:02:45", "01-32-96"), true},
      {"31 April", CallAt("18:02:45", "04-31-96"), true},
      {"29 February 1996", CallAt("18:02:45", "02-29-96"), true, 1996, 2, 29, 18},
      {"29 February 2000, not 1900 or 2100", CallAt("18:02:45", "02-29-00"), true, 2000, 2, 29, 18},
      {"29 February 1999", CallAt("18:02:45", "02-29-99"), true},
      {"30 February 2000", CallAt("18:02:45", "02-30-00"), true},
      {"year 79 is 2079", CallAt("18:02:45", "12-31-79"), true, 2079, 12, 31, 18},
      {"year 80 is 1980", CallAt("01:00:00", "01-01-80"), true, 1980, 1, 1, 1},
      {"year 99 is 1999", CallAt("18:02:45", "12-31-99"), true, 1999, 12, 31, 18},
      {"year 00 is 2000", CallAt("18:02:45", "01-01-00"), true, 2000, 1, 1, 18},
      {"slashes in the date", CallAt("18:02:45", "03/14/96"), true},
      {"one-digit year", CallAt("18:02:45", "03-14-9 "), true},
      {"cut before offset 29", CallAt("18:02:45", "03-14-9"), true},
      {"cut in the time", "Jenny called at 18:02", true},
      {"only the words", "called at", true},
      {"called at twice: the first counts",
       "A called at 99:99:99 on 99-99-99, B called at 18:02:45 on 03-14-96", true},
      {"called at twice, the first good", CallAt("18:02:45", "03-14-96") + " called at 01", true,
       1996, 3, 14, 18},
      {"date cut at the line's 255th character", long_start + "called at 18:02:45 on 03-14-96",
       true},
      {"words past the 255th character", std::string(250, '.') + CallAt("18:02:45", "03-14-96"),
       false},
      {"upper case", "Jenny Called at 18:02:45 on 03-14-96", false},
      {"no call", "Connected at 2400 baud", false},
  };
  for (const CallCase& c : cases) {
    // A series takes about 292 KB, nearly all of it in ByDay, so each one is put on the heap
    // rather than the stack.
    auto series = std::make_unique<CallSeries>();
    CountCallLine(c.Line, *series);
    auto expected = std::make_unique<CallSeries>();
    if (c.Call && c.Year == 0) expected->Undated = 1;
    // A line that is no call reaches this point with Year 0 and leaves the expected series all
    // zero.
    if (c.Year != 0) {
      expected->ByDay[DaysSince1980(c.Year, c.Month, c.Day)] = 1;
      expected->ByHour[c.Hour] = 1;
    }
    // Comparing the whole series also catches a call counted twice, or in a second day or hour.
    EXPECT_TRUE(*series == *expected) << c.Name;
  }
}

TEST(CallSeries, TheDaysRunFrom1980To2079) {
  EXPECT_EQ(DayOfDateText("01-01-80"), 0);
  EXPECT_EQ(DayOfDateText("12-31-79"), kSeriesDays - 1);
  EXPECT_EQ(DaysSince1980(2079, 12, 31), kSeriesDays - 1);
  // Steps of 97 days try 377 days spread over the century, each taken to a date and back.
  for (int day = 0; day < kSeriesDays; day += 97) {
    const SeriesDate date = SeriesDateOf(day);
    EXPECT_EQ(DaysSince1980(date.Year, static_cast<unsigned>(date.Month),
                            static_cast<unsigned>(date.Day)),
              day);
    EXPECT_EQ(SeriesDayOf(date), day);
  }
}

// A byte 26 inside a call line ends the log there: the call is cut.
TEST(CallSeries, AByte26InACallLineCutsTheCall) {
  auto series = std::make_unique<CallSeries>();
  // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
  // and the 4 would become part of it. The whole call after the line end must not count either.
  CountCallsByLines(CallAt("18:02:45", "03-1") + "\x1A" "4-96\r\n" + CallAt("18:02:45", "03-14-96"),
                    *series);
  auto expected = std::make_unique<CallSeries>();
  expected->Undated = 1;
  EXPECT_TRUE(*series == *expected);
  // The series still holds the undated call from above, while the expected one has none: a count
  // has to replace what the series held. The lines end in LF, CR and CRLF in turn, and the fourth
  // call lies behind the byte 26.
  CountCallsByLines(CallAt("18:02:45", "03-14-96") + "\n" + CallAt("01:02:03", "03-15-96") + "\r" +
                        CallAt("01:02:03", "03-15-96") + "\r\n\x1A" + CallAt("01:02:03", "03-15-96"),
                    *series);
  *expected = CallSeries{};
  expected->ByDay[DaysSince1980(1996, 3, 14)] = 1;
  expected->ByDay[DaysSince1980(1996, 3, 15)] = 2;
  expected->ByHour[18] = 1;
  expected->ByHour[1] = 2;
  EXPECT_TRUE(*series == *expected);
}

// The times and dates checked 8 bytes at a time against the plain reading
// a character at a time: every byte value at every place of a valid one.
TEST(CallSeries, EightBytesAtATimeReadTimesAndDatesAsCharacterByCharacter) {
  for (const std::string valid : {"18:02:45", "23:59:59", "00:00:00", "02-29-96", "12-31-79",
                                  "01-01-80", "02-28-00", "09-30-99"}) {
    for (size_t place = 0; place < valid.size(); ++place) {
      // Both readers get each text, so times are also tried as dates and dates as times. One byte
      // can decide validity: 02-29-96 with its last byte turned to '7' names a day that 1997
      // lacks.
      for (int byte = 0; byte < 256; ++byte) {
        std::string text = valid;
        text[place] = static_cast<char>(byte);
        ASSERT_EQ(HourOfTimeText(text), PlainHourOfTimeText(text)) << text;
        ASSERT_EQ(DayOfDateText(text), PlainDayOfDateText(text)) << text;
      }
    }
  }
  for (int month = 0; month < 100; ++month) {
    for (int day = 0; day < 100; ++day) {
      // Years in steps of 3 still take in the leap years 00 and 96, and keep this to 340,000 dates
      // and as many times.
      for (int year = 0; year < 100; year += 3) {
        char text[16];
        // Numbers below 100 print as exactly two digits, so the text is 8 characters long and gets
        // past the length check.
        snprintf(text, sizeof text, "%02d-%02d-%02d", month, day, year);
        ASSERT_EQ(DayOfDateText(text), PlainDayOfDateText(text)) << text;
        snprintf(text, sizeof text, "%02d:%02d:%02d", month, day, year);
        ASSERT_EQ(HourOfTimeText(text), PlainHourOfTimeText(text)) << text;
      }
    }
  }
}

}  // namespace
