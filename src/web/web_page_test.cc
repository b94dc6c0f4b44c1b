// The page's charts by date for each length of the log's dated span: the
// last 30 days where it is longer, the last 12 months and the years past 12
// months, and the sentence on what Total Calls and the charts count.
#include "web/web_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// The pattern takes only ids of lowercase letters and hyphens, so a chart with a digit in its id
// would go missing from the list. The regex is a named variable because the iterator keeps a
// pointer to it.
std::vector<std::string> Headings(const std::string& page) {
  std::vector<std::string> headings;
  const std::regex heading("<h2 id=\"[a-z-]+\">([^<]*)</h2>");
  for (std::sregex_iterator it(page.begin(), page.end(), heading), end; it != end; ++it) {
    headings.push_back((*it)[1].str());
  }
  return headings;
}

// The period is fixed and has no bearing on the charts, whose dates come from the series alone.
// The colours are empty strings, which the page shows as light grey.
std::string PageOf(const CallSeries& series, const Tally& counts) {
  static const ReportPeriod period{"01-01-96", "12-20-96"};
  static const LabelColours colours{};
  RunStatistics statistics;
  statistics.BbsName = "Test Board";
  statistics.Period = &period;
  statistics.Counts = &counts;
  statistics.Series = &series;
  statistics.Colours = &colours;
  return RenderWebPage(statistics);
}

TEST(WebPage, ChartsByDateFollowTheSpanOfTheDatedCalls) {
  const std::string hour = "Calls by hour of the day";
  const std::string speed = "Connections by speed band (bps)";
  // The spans sit on both sides of each limit: 1 and 30 days get one chart by date, 31 days add
  // the last 30, twelve months stay in weeks, and a thirteenth month, touched by a single day,
  // brings in months and years.
  const struct {
    SeriesDate First;
    SeriesDate Last;
    std::vector<std::string> Headings;
  } cases[] = {
      {{1996, 3, 14}, {1996, 3, 14}, {"Calls by day", hour, speed}},
      {{1996, 3, 1}, {1996, 3, 30}, {"Calls by day", hour, speed}},
      {{1996, 3, 1},
       {1996, 3, 31},
       {"Calls in the last 30 days, to 1996-03-31", "Calls by day", hour, speed}},
      {{1996, 1, 1},
       {1996, 12, 31},
       {"Calls in the last 30 days, to 1996-12-31",
        "Calls by week (weeks from Monday, named by their first day)", hour, speed}},
      {{1996, 1, 31},
       {1997, 1, 1},
       {"Calls in the last 30 days, to 1997-01-01", "Calls in the last 12 months, to 1997-01",
        "Calls by year", hour, speed}},
  };
  for (const auto& c : cases) {
    auto series = std::make_unique<CallSeries>();
    // Added rather than assigned, since the first case has both dates on one day: 2 + 3 = 5, the
    // same total as the hour below.
    series->ByDay[SeriesDayOf(c.First)] += 2;
    series->ByDay[SeriesDayOf(c.Last)] += 3;
    series->ByHour[20] = 5;
    Tally counts;
    // Unlike the 5 charted calls, so that the sentence would read wrongly if the two numbers were
    // swapped.
    counts.TotalCalls = 4;
    const std::string page = PageOf(*series, counts);
    EXPECT_EQ(Headings(page), c.Headings) << c.Last.Year << "-" << c.Last.Month;
    EXPECT_NE(page.find("<p class=\"counts\">Total Calls (4) counts the connections at the six "
                        "speeds of the rows below it, while the charts by day and by hour count "
                        "every call of the log that has a valid time and date (5 calls).</p>"),
              std::string::npos);
  }
  // With no dated call the heading by day must still be there, over a sentence instead of a chart.
  auto none = std::make_unique<CallSeries>();
  const std::string page = PageOf(*none, Tally{});
  EXPECT_EQ(Headings(page), (std::vector<std::string>{"Calls by day", hour, speed}));
  EXPECT_NE(page.find("(0 calls)"), std::string::npos);
}

}  // namespace
