// Writes 16 web pages into FOLDER, colour-00.html to colour-15.html, each
// with every label of the bulletin in one of the PC's 16 colours (as the
// ANSI bulletin's sequence for it), and charts of all kinds: the browser
// test measures the contrast of every text on each.
#include <cstdio>
#include <memory>
#include <string>

#include "web/run_statistics.h"
#include "web/web_page.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: colour_pages FOLDER\n");
    return 64;
  }
  // Calls over 14 months, so that the page has every chart it may have.
  auto series = std::make_unique<CallSeries>();
  const int first = SeriesDayOf({1995, 11, 3});
  const int last = SeriesDayOf({1996, 12, 20});
  for (int day = first; day <= last; ++day) series->ByDay[day] = static_cast<uint64_t>(day % 7);
  for (int hour = 0; hour < kHoursOfDay; ++hour) series->ByHour[hour] = static_cast<uint64_t>(hour);
  series->Undated = 2;
  Tally counts;
  counts.TotalCalls = 1419;
  counts.Connects1200 = 12;
  counts.Connects28800 = 1407;
  const ReportPeriod period{"11-03-95", "12-20-96"};
  for (int colour = 0; colour < 16; ++colour) {
    LabelColours colours;
    const std::string sequence = {'\x1B', '[', colour >= 8 ? '1' : '0', ';', '3',
                                  static_cast<char>('0' + colour % 8), 'm'};
    for (std::string& label : colours) label = sequence;
    RunStatistics statistics;
    statistics.BbsName = "The Spitfire Sample BBS";
    statistics.Period = &period;
    statistics.Counts = &counts;
    statistics.Series = series.get();
    statistics.Colours = &colours;
    statistics.RunTime = {1996, 12, 20, 4, 30, 2, 0};
    char name[32];
    std::snprintf(name, sizeof name, "/colour-%02d.html", colour);
    const std::string page = RenderWebPage(statistics);
    std::FILE* file = std::fopen((std::string(argv[1]) + name).c_str(), "wb");
    if (file == nullptr || std::fwrite(page.data(), 1, page.size(), file) != page.size() ||
        std::fclose(file) != 0) {
      std::perror(name + 1);
      return 1;
    }
  }
  return 0;
}
