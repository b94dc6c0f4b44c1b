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

TEST(RecentBins, TheLastDaysAndMonthsEndAtTheLastDatedCall) {
  auto series = std::make_unique<CallSeries>();
  series->ByDay[Day(1995, 6, 15)] = 1;
  series->ByDay[Day(1997, 1, 31)] = 2;   // outside the last 30 days, in the last 12 months
  series->ByDay[Day(1997, 2, 1)] = 3;    // the first of the last 30 days
  series->ByDay[Day(1997, 3, 2)] = 4;    // the last dated call
  const CallBins days = LastDays(*series, kRecentDays);
  EXPECT_EQ(days.Size, BinSize::Day);
  ASSERT_EQ(days.Bins.size(), 30u);
  EXPECT_EQ(days.Bins.front().FirstDay, Day(1997, 2, 1));
  EXPECT_EQ(days.Bins.front().Calls, 3u);
  EXPECT_EQ(days.Bins.back().FirstDay, Day(1997, 3, 2));
  EXPECT_EQ(days.Bins.back().Calls, 4u);
  const CallBins months = LastMonths(*series, kRecentMonths);
  EXPECT_EQ(months.Size, BinSize::Month);
  ASSERT_EQ(months.Bins.size(), 12u);
  EXPECT_EQ(months.Bins.front().FirstDay, Day(1996, 4, 1));
  EXPECT_EQ(months.Bins.back().FirstDay, Day(1997, 3, 1));
  EXPECT_EQ(months.Bins[9].Calls, 2u);   // January 1997
  EXPECT_EQ(months.Bins[10].Calls, 3u);  // February 1997
  EXPECT_EQ(months.Bins[11].Calls, 4u);
  const CallBins years = BinCallsByYear(*series);
  ASSERT_EQ(years.Bins.size(), 3u);
  EXPECT_EQ(years.Bins[0].FirstDay, Day(1995, 1, 1));
  EXPECT_EQ(years.Bins[2].Calls, 9u);
  EXPECT_EQ(MonthsSpanned(*series), 22);
  // At the series' first day, the days and months before it are left out.
  auto first = std::make_unique<CallSeries>();
  first->ByDay[Day(1980, 1, 5)] = 1;
  EXPECT_EQ(LastDays(*first, kRecentDays).Bins.size(), 5u);
  EXPECT_EQ(LastMonths(*first, kRecentMonths).Bins.size(), 1u);
  EXPECT_EQ(MonthsSpanned(*first), 1);
  EXPECT_TRUE(LastDays(CallSeries{}, kRecentDays).Bins.empty());
  EXPECT_TRUE(LastMonths(CallSeries{}, kRecentMonths).Bins.empty());
  EXPECT_EQ(MonthsSpanned(CallSeries{}), 0);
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
