// The web page and the JSON are written as a bulletin is: every failure
// leaves the old file whole, and a success leaves exactly the new text.
#include "web/web_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "web/statistics_json.h"
#include "web/web_page.h"
#include "web/web_sites.h"

namespace {

constexpr int kStatusWindowTop = 7;

// Statistics points at the sibling members, so a copy would still point into the original; the
// tests build a Fixture in place and keep it for as long as they render.
struct Fixture {
  ReportPeriod Period{"01-31-95", "02-01-95"};
  Tally Counts;
  CallSeries Series;
  LabelColours Colours;
  RunStatistics Statistics;

  Fixture() {
    Counts.TotalCalls = 2;
    Series.ByDay[SeriesDayOf({1995, 1, 31})] = 2;
    Series.ByHour[10] = 2;
    for (std::string& colour : Colours) colour = "\x1B[1;33m";
    Statistics.BbsName = "Test <Board>";
    Statistics.Period = &Period;
    Statistics.Counts = &Counts;
    Statistics.Series = &Series;
    Statistics.Colours = &Colours;
    Statistics.RunTime = CalendarTime{1995, 2, 1, 23, 5, 9, 0};
  }
};

// Collected in a set because directory order is unspecified; a temporary file left beside "out"
// shows up as an extra name.
std::set<std::string> Entries(const BoardDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Pairs each writer with the renderer and sites it must agree with, so one loop tests both. The
// expected text comes straight from the renderer: the loop checks what reaches the disk, not what
// the text says.
struct Writer {
  const char* Name;
  Status (*Write)(FileSystem&, Console&, std::string_view, int, const RunStatistics&);
  std::string (*Render)(const RunStatistics&);
  const BulletinSites* Sites;
};

const Writer kWriters[] = {
    {"web page", WriteWebPage, RenderWebPage, &kWebPageSites},
    {"JSON", WriteStatisticsJson, RenderStatisticsJson, &kJsonSites},
};

// Create stands for four sites in a row, Create to Create + 3; the other steps have one each.
bool IsSiteOf(const BulletinSites& s, uint32_t site) {
  return site == s.Create || site == s.Create + 1 || site == s.Create + 2 ||
         site == s.Create + 3 || site == s.KeepMode || site == s.Replace ||
         site == s.PlantedLink;
}

// Fails each file system call in turn.
TEST(WebFiles, TheOldFileSurvivesAFailureAtEveryStep) {
  const Fixture fixture;
  const std::string old_file = "last night's file" + std::string(300000, '.') + "\n";
  for (const Writer& writer : kWriters) {
    // The loop has no bound of its own: step 0 fails call 1, step 1 call 2. With 9 calls, step 9
    // aims at a tenth that never comes, and its success ends the loop. A success at an earlier
    // step, where the writer got past the failure, goes on to the next call.
    for (int step = 0;; ++step) {
      BoardDir dir;
      dir.Write("out", old_file);
      ASSERT_EQ(chmod(dir.PathOf("out").c_str(), 0640), 0);
      FaultyFileSystem files;
      files.FailCall(static_cast<size_t>(step) + 1, EIO);
      Console console;
      SetWindow(console, 1, kStatusWindowTop, kScreenColumns, 24);
      const Status status =
          writer.Write(files, console, dir.PathOf("out"), 5, fixture.Statistics);
      EXPECT_EQ(Entries(dir), std::set<std::string>{"out"}) << writer.Name << " step " << step;
      if (!status.Ok()) {
        EXPECT_EQ(status.ErrorNumber, 162) << writer.Name << " step " << step;
        EXPECT_TRUE(IsSiteOf(*writer.Sites, status.Site)) << writer.Name << std::hex
                                                          << status.Site;
        EXPECT_EQ(dir.Read("out"), old_file) << writer.Name << " failed at step " << step;
        continue;
      }
      EXPECT_EQ(dir.Read("out"), writer.Render(fixture.Statistics)) << writer.Name;
      if (step >= static_cast<int>(files.Calls.size())) break;
    }
  }
}

TEST(WebFiles, ShowTheirStatusOnTheRowTheyAreGiven) {
  const Fixture fixture;
  BoardDir dir;
  Console console;
  SetWindow(console, 1, kStatusWindowTop, kScreenColumns, 24);
  ASSERT_TRUE(
      WriteWebPage(RealFileSystem(), console, dir.PathOf("a.html"), 5, fixture.Statistics).Ok());
  ASSERT_TRUE(
      WriteStatisticsJson(RealFileSystem(), console, dir.PathOf("a.json"), 6, fixture.Statistics)
          .Ok());
  // Window rows count from 1, so row 5 is screen row 7 - 1 + 5 = 11. On a blank row
  // find_last_not_of gives npos, and npos + 1 wraps to 0, which erases the whole text.
  auto row = [&](int window_row) {
    std::string text = ScreenRowBytes(console, kStatusWindowTop - 1 + window_row);
    return text.erase(text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(5), "Writing Web Page..........DONE!");
  EXPECT_EQ(row(6), "Writing JSON Figures......DONE!");
}

}  // namespace
