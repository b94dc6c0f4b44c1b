// The chart by day: its bins over the span of the dated calls, and the ISO
// forms of the series' days and of the period's dates.
#include "web/series_bins.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

int Day(int year, int month, int day) { return SeriesDayOf({year, month, day}); }

TEST(BinCallsByDay, DaysUpToNinetyThenWeeksMonthsAndYears) {
  const struct {
    const char* Name;
    int First;
    int Last;
    BinSize Size;
    size_t Bins;
    int FirstBinStart;
  } cases[] = {
      {"one day", Day(1996, 3, 14), Day(1996, 3, 14), BinSize::Day, 1, Day(1996, 3, 14)},
      {"90 days", Day(1996, 1, 1), Day(1996, 3, 30), BinSize::Day, 90, Day(1996, 1, 1)},
      // 1 January 1996 was a Monday; 31 March a Sunday: 13 whole weeks.
      {"91 days", Day(1996, 1, 1), Day(1996, 3, 31), BinSize::Week, 13, Day(1996, 1, 1)},
      // 3 January 1996 was a Wednesday: its week began on 1 January.
      {"weeks from Monday", Day(1996, 1, 3), Day(1996, 4, 3), BinSize::Week, 14, Day(1996, 1, 1)},
      {"the first days", Day(1980, 1, 1), Day(1980, 4, 30), BinSize::Week, 18, Day(1980, 1, 1)},
      {"two years", Day(1995, 6, 15), Day(1997, 6, 14), BinSize::Month, 25, Day(1995, 6, 1)},
      {"the whole range", Day(1980, 1, 1), Day(2079, 12, 31), BinSize::Year, 100, Day(1980, 1, 1)},
  };
  for (const auto& c : cases) {
    auto series = std::make_unique<CallSeries>();
    series->ByDay[c.First] = 3;
    series->ByDay[c.Last] += 4;
    const CallBins bins = BinCallsByDay(*series);
    EXPECT_EQ(bins.Size, c.Size) << c.Name;
    ASSERT_EQ(bins.Bins.size(), c.Bins) << c.Name;
    EXPECT_EQ(bins.Bins.front().FirstDay, c.FirstBinStart) << c.Name;
    uint64_t total = 0;
    for (const CallBin& bin : bins.Bins) total += bin.Calls;
    EXPECT_EQ(total, 7u) << c.Name;
    EXPECT_EQ(bins.Bins.back().Calls, c.First == c.Last ? 7u : 4u) << c.Name;
  }
  EXPECT_TRUE(BinCallsByDay(CallSeries{}).Bins.empty());
}

TEST(IsoDateOfDateText, TakesOnlyValidDatesOfTheSeriesRange) {
  const struct {
    const char* Text;
    const char* Iso;
  } cases[] = {
      {"03-14-96", "1996-03-14"}, {"01-01-80", "1980-01-01"}, {"12-31-79", "2079-12-31"},
      {"02-29-00", "2000-02-29"}, {"02-29-96", "1996-02-29"}, {"02-29-97", ""},
      {"13-01-96", ""},           {"00-10-96", ""},           {"3-14-96", ""},
      {"03/14/96", ""},           {"", ""},                   {"03-14-96 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(IsoDateOfDateText(c.Text), c.Iso) << c.Text;
  EXPECT_EQ(IsoDateOfDay(0), "1980-01-01");
  EXPECT_EQ(IsoDateOfDay(kSeriesDays - 1), "2079-12-31");
}

}  // namespace
