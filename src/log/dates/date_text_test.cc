/*
 * Checks the two text makers against written-out results, mainly leading zeros and the two-digit
 * year.
 */
#include "log/dates/date_text.h"

#include <gtest/gtest.h>

namespace {

// 2000 and 2100 both end in "00", and 1995 and 2005 show that the century is dropped.
TEST(MakeDateText, GivesEightCharactersForEveryDate) {
  const struct {
    unsigned Year, Month, Day;
    const char* Expected;
  } cases[] = {
      {1999, 12, 31, "12-31-99"}, {2000, 1, 1, "01-01-00"},  {2005, 3, 7, "03-07-05"},
      {2024, 10, 15, "10-15-24"}, {1995, 3, 7, "03-07-95"},  {2003, 11, 30, "11-30-03"},
      {2010, 9, 10, "09-10-10"},  {2100, 2, 28, "02-28-00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeDateText(c.Year, c.Month, c.Day), c.Expected);
  }
}

TEST(MakeTimeText, PadsEveryFieldToTwoDigits) {
  // Only the three fields that MakeTimeText reads are set.
  CalendarTime time;
  time.Hour = 9;
  time.Minute = 5;
  time.Second = 4;
  EXPECT_EQ(MakeTimeText(time), "09:05:04");
  time.Hour = 14;
  time.Minute = 30;
  time.Second = 0;
  EXPECT_EQ(MakeTimeText(time), "14:30:00");
}

}  // namespace
