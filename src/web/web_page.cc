/*
 * Builds the statistics page as one string, from the head down to the closing tags. RenderWebPage
 * appends each part in page order: the bulletin's table, the sentence on the counts, then the
 * charts by date, hour and speed. Every chart travels as a Chart to ChartSection, which makes the
 * drawing and the table of figures from the same bars, so the two agree. The board's name, the
 * period and the bulletin labels pass through HtmlTextOfCp437, while chart titles, ids and bar
 * labels go in as they are and must hold no markup. Period, Counts, Series and Colours are
 * dereferenced without a check, so the caller must set all four.
 */
#include "web/web_page.h"

#include <cstdio>
#include <vector>

#include "bulletin/bulletin_rows.h"
#include "web/figure_names.h"
#include "web/series_bins.h"
#include "web/svg_chart.h"
#include "web/web_palette.h"
#include "web/web_text.h"
#include "version.h"

namespace {

// The class names here must match those in the markup below. The sequence of a closing parenthesis
// and a double quote would end the raw string. On narrow screens each table row becomes a
// two-column grid, so its four cells wrap into two lines of label and figure.
constexpr const char* kStyle = R"(
:root{color-scheme:dark}
body{margin:0;background:#000;color:#aaa;font:16px/1.25 "Px437 IBM VGA 8x16","Perfect DOS VGA 437","Web437 IBM VGA 8x16",ui-monospace,"DejaVu Sans Mono","Liberation Mono",monospace}
main{max-width:64rem;margin:0 auto;padding:1rem .5rem}
h1{margin:0 0 1rem;text-align:center;font-size:1rem;font-weight:normal}
.frame{margin:0 auto;max-width:max-content;border:4px double #55ffff;padding:.25rem .5rem}
.period time{white-space:nowrap}
.period{margin:0 0 .25rem;padding:0 0 .25rem;border-bottom:4px double #55ffff;color:#fff;text-align:center}
.scroll{overflow-x:auto}
table{border-collapse:collapse}
.unseen{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:nowrap}
.bulletin th{padding:0;font-weight:normal;text-align:left;white-space:pre}
.bulletin td{padding:0;min-width:4ch;text-align:right;white-space:pre}
.bulletin td.left{padding-right:2ch;border-right:2px solid #55ffff}
.bulletin th.right{padding-left:2ch}
footer{margin-top:.5rem;text-align:center;color:#00aaaa}
h2{margin:1.5rem 0 .5rem;font-size:1rem;color:#55ffff}
.chart-body{display:flex;flex-wrap:wrap;gap:1rem;align-items:flex-start}
svg.chart{flex:3 1 20rem;min-width:min(100%,28rem);max-width:44rem;height:auto}
svg .bar{fill:#ffff55}
svg .axis{stroke:#55ffff;stroke-width:1}
svg text{fill:#aaa;font-size:12px;font-family:inherit}
.figures{flex:1 1 12rem}
.figures summary{color:#55ffff;cursor:pointer}
.figures th,.figures td{padding:0 1ch 0 0;font-weight:normal;text-align:left}
.figures td{text-align:right}
.figures thead th{color:#55ffff}
.note,.counts{margin-top:1.5rem;color:#fff}
.counts{max-width:44rem;margin-left:auto;margin-right:auto}
@media (max-width:40rem){
.bulletin tr{display:grid;grid-template-columns:1fr auto}
.bulletin td.left{padding-right:0;border-right:0}
svg text{font-size:16px}
}
)";

void Add(std::string& out, const std::string& text) { out += text; }

// `shown` must already be HTML, as it is inserted unescaped. An empty `iso_date` means the text is
// no valid date, and it then stands without a time element.
std::string IsoTime(const std::string& iso_date, const std::string& shown) {
  if (iso_date.empty()) return shown;
  return "<time datetime=\"" + iso_date + "\">" + shown + "</time>";
}

// Only the label is escaped. The colour goes into the style attribute as it is, which holds
// because the callers pass a palette colour from ShownColourOfSequence and never the configured
// sequence itself.
std::string LabelCell(const char* side, std::string_view label, const std::string& colour) {
  return "<th scope=\"row\" class=\"" + std::string(side) + "\" style=\"color:" + colour +
         "\">" + HtmlTextOfCp437(label) + "</th>";
}

std::string FigureCell(const char* side, int64_t figure, const std::string& colour) {
  return "<td class=\"" + std::string(side) + "\" style=\"color:" + colour + "\">" +
         std::to_string(figure) + "</td>";
}

std::string BulletinTable(const RunStatistics& statistics) {
  std::string out =
      "<div class=\"scroll\"><table class=\"bulletin\">"
      "<caption class=\"unseen\">The figures of the bulletin</caption><tbody>\n";
  for (int index = 0; index < kBulletinRowCount; ++index) {
    const BulletinRow& row = BulletinRows[index];
    std::string left_label(index == kNewMembersRow ? kAnsiNewMembersLabel : row.LeftLabel);
    // The last row's label starts one column right, where the bulletins'
    // frame turns its corner; on the page it lines up with the others.
    if (index == kBulletinRowCount - 1) left_label.insert(0, " ");
    // Colours holds two entries a row, left then right: row 3 uses entries 6 and 7. A label and
    // its figure share one colour.
    const std::string left_colour = ShownColourOfSequence((*statistics.Colours)[2 * index]);
    const std::string right_colour = ShownColourOfSequence((*statistics.Colours)[2 * index + 1]);
    out += "<tr>" + LabelCell("left", left_label, left_colour) +
           FigureCell("left", (*statistics.Counts).*row.LeftFigure, left_colour) +
           LabelCell("right", row.RightLabel, right_colour) +
           FigureCell("right", (*statistics.Counts).*row.RightFigure, right_colour) + "</tr>\n";
  }
  out += "</tbody></table></div>\n";
  return out;
}

// Tables longer than a month of days are folded, so that the page stays short.
constexpr size_t kMostRowsShownWhole = 31;

// With 45 bars of days the table is folded under "Calls of each of the 45 days"; with 31 or fewer
// it stands open, as the 24 hours and the 6 speed bands do.
std::string FiguresTable(const char* what, const char* counted, const char* bins,
                         const std::vector<ChartBar>& bars) {
  std::string table = "<table><thead><tr><th scope=\"col\">" + std::string(what) +
                      "</th><th scope=\"col\">" + counted + "</th></tr></thead><tbody>";
  for (const ChartBar& bar : bars) {
    table += "<tr><th scope=\"row\">" + bar.Label + "</th><td>" + std::to_string(bar.Value) +
             "</td></tr>";
  }
  table += "</tbody></table>";
  if (bars.size() <= kMostRowsShownWhole) return "<div class=\"figures\">" + table + "</div>";
  return "<details class=\"figures\"><summary>" + std::string(counted) + " of each of the " +
         std::to_string(bars.size()) + " " + bins + "</summary>" + table + "</details>";
}

// Id is the stem of the heading's HTML id, so no two charts on a page may share one. The three
// pointers are not owned; the callers here give them string literals.
struct Chart {
  std::string Id;
  std::string Title;
  const char* What;     // the table's first column
  const char* Counted;  // what the figures count
  const char* Bins;     // what the bars are, "days"
  std::vector<ChartBar> Bars;
};

// The heading's id names both the section and, through RenderBarChart, the drawing, so all three
// places must build it alike from Id.
std::string ChartSection(const Chart& chart) {
  const std::string heading = "<section aria-labelledby=\"" + chart.Id + "-heading\"><h2 id=\"" +
                              chart.Id + "-heading\">" + chart.Title + "</h2>";
  // Only a chart by date can be empty: the hours and the speed bands give their bars even when
  // every figure is 0.
  if (chart.Bars.empty()) {
    return heading + "<p>No call in the log has a valid time and date.</p></section>\n";
  }
  return heading + "<div class=\"chart-body\">" +
         RenderBarChart(chart.Id + "-heading", chart.Title, chart.Bars) +
         FiguresTable(chart.What, chart.Counted, chart.Bins, chart.Bars) + "</div></section>\n";
}

// There is no default case, so that a compiler can warn of a BinSize added without a title; the
// last return covers a value outside the cases. WhatOf and BinsOf follow the same pattern and need
// the same new case.
std::string ByDayTitle(BinSize size) {
  switch (size) {
    case BinSize::Day: return "Calls by day";
    case BinSize::Week: return "Calls by week (weeks from Monday, named by their first day)";
    case BinSize::Month: return "Calls by month";
    case BinSize::Year: return "Calls by year";
  }
  return "Calls by day";
}

const char* WhatOf(BinSize size) {
  switch (size) {
    case BinSize::Day: return "Day";
    case BinSize::Week: return "Week from";
    case BinSize::Month: return "Month";
    case BinSize::Year: return "Year";
  }
  return "Day";
}

const char* BinsOf(BinSize size) {
  switch (size) {
    case BinSize::Day: return "days";
    case BinSize::Week: return "weeks";
    case BinSize::Month: return "months";
    case BinSize::Year: return "years";
  }
  return "days";
}

// A bin's name, "1996-03-14", "1996-03" or "1996", and its short form under
// the axis.
ChartBar BarOf(BinSize size, const CallBin& bin) {
  // The cuts below count on the form YYYY-MM-DD. For 1996-03-14 a day or week bar is named in full
  // with "03-14" under the axis; a month keeps the first 7 characters, a year the first 4. A text
  // shorter than 5 characters would make substr(5) throw.
  const std::string iso = IsoDateOfDay(bin.FirstDay);
  switch (size) {
    case BinSize::Day:
    case BinSize::Week: return {iso, iso.substr(5), bin.Calls};  // MM-DD
    case BinSize::Month: return {iso.substr(0, 7), iso.substr(0, 7), bin.Calls};
    case BinSize::Year: return {iso.substr(0, 4), iso.substr(0, 4), bin.Calls};
  }
  return {iso, iso, bin.Calls};
}

// The column head, the noun for the bars and their names all follow bins.Size; only the title is
// the caller's to keep in step. Empty bins give a chart without bars, which ChartSection turns
// into a sentence.
Chart CallsChart(const std::string& id, const std::string& title, const CallBins& bins) {
  Chart chart{id, title, WhatOf(bins.Size), "Calls", BinsOf(bins.Size), {}};
  for (const CallBin& bin : bins.Bins) chart.Bars.push_back(BarOf(bins.Size, bin));
  return chart;
}

// The charts of the dated calls: the last 30 days where the log holds more,
// the last 12 months and the years where it spans more than 12 months, and
// otherwise its whole span by day (or by week past 90 days).
std::string ByDaySections(const CallSeries& series) {
  int first_day = 0;
  int last_day = 0;
  // Without a dated call there is no last day to name in a title, so the section is made from
  // empty bins and still keeps its heading.
  if (!DatedSpan(series, first_day, last_day)) {
    return ChartSection(CallsChart("by-day", "Calls by day", CallBins{}));
  }
  std::string out;
  const std::string last = IsoDateOfDay(last_day);
  // Both ends count, hence the + 1: March 1 to March 30 is 30 days and gets no chart of its own,
  // as the chart by day already shows them all; up to March 31 it is 31 days and does.
  if (last_day - first_day + 1 > kRecentDays) {
    out += ChartSection(CallsChart("last-days",
                                   "Calls in the last " + std::to_string(kRecentDays) +
                                       " days, to " + last,
                                   LastDays(series, kRecentDays)));
  }
  // Calendar months touched are what counts, not elapsed time: January 31, 1996 to January 1, 1997
  // is under a year but touches 13 months, so it gets the months and the years.
  if (MonthsSpanned(series) > kRecentMonths) {
    out += ChartSection(CallsChart("last-months",
                                   "Calls in the last " + std::to_string(kRecentMonths) +
                                       " months, to " + last.substr(0, 7),
                                   LastMonths(series, kRecentMonths)));
    // The chart by year keeps the id "by-day" and returns here, so the page has exactly one
    // section of that id whatever the span.
    return out + ChartSection(CallsChart("by-day", "Calls by year", BinCallsByYear(series)));
  }
  // BinCallsByDay settles the bin size itself, so the title is taken from its result: the whole of
  // 1996 comes back in weeks and is titled so.
  const CallBins bins = BinCallsByDay(series);
  return out + ChartSection(CallsChart("by-day", ByDayTitle(bins.Size), bins));
}

// The table has the full span and the axis the bare hour: hour 9 gives "09:00-09:59" and "09". The
// longer text is 11 characters and its terminator, within the 16 of the buffer.
std::string ByHourSection(const CallSeries& series) {
  std::vector<ChartBar> bars;
  for (int hour = 0; hour < kHoursOfDay; ++hour) {
    char label[8];
    std::snprintf(label, sizeof label, "%02d", hour);
    char name[16];
    std::snprintf(name, sizeof name, "%02d:00-%02d:59", hour, hour);
    bars.push_back(ChartBar{name, label, series.ByHour[hour]});
  }
  return ChartSection({"by-hour", "Calls by hour of the day", "Hour", "Calls", "hours", bars});
}

std::string BySpeedSection(const Tally& counts) {
  // Name goes into the table and Axis under the bar, where a newline splits the longer names.
  // Field picks the band's counter in any Tally, so the table can be constant.
  struct Band {
    const char* Name;
    const char* Axis;
    int64_t Tally::*Field;
  };
  static constexpr Band kBands[] = {
      {"1200/2400", "1200/\n2400", &Tally::Connects1200},
      {"4800/7200/9600", "4800/\n9600", &Tally::Connects4800},
      {"12000/14400/16800", "14.4/\n16.8", &Tally::Connects14400},
      {"19200/21600", "19.2/\n21.6", &Tally::Connects19200},
      {"24000/26400", "24.0/\n26.4", &Tally::Connects24000},
      {"28800/31200/33600", "28.8", &Tally::Connects28800},
  };
  std::vector<ChartBar> bars;
  for (const Band& band : kBands) {
    const int64_t figure = counts.*band.Field;
    // A bar's value is unsigned, so a negative figure is drawn as 0; cast as it is, -1 would
    // become 18446744073709551615. The bulletin's table prints the same figure with its sign.
    bars.push_back(ChartBar{band.Name, band.Axis, figure < 0 ? 0 : static_cast<uint64_t>(figure)});
  }
  return ChartSection(
      {"by-speed", "Connections by speed band (bps)", "Band", "Connections", "bands", bars});
}

// Why Total Calls and the charts' calls differ, in one sentence.
std::string CountsSentence(const Tally& counts, const CallSeries& series) {
  // The charted total is summed from the hours, so it always equals the bars of the chart by hour.
  // Only exactly 1 takes the singular: 0 gives "0 calls".
  uint64_t charted = 0;
  for (const uint64_t calls : series.ByHour) charted += calls;
  return "<p class=\"counts\">Total Calls (" + std::to_string(counts.TotalCalls) +
         ") counts the connections at the six speeds of the rows below it, while the charts by "
         "day and by hour count every call of the log that has a valid time and date (" +
         std::to_string(charted) + (charted == 1 ? " call" : " calls") + ").</p>\n";
}

}  // namespace

std::string RenderWebPage(const RunStatistics& statistics) {
  const std::string name = HtmlTextOfCp437(statistics.BbsName);
  const ReportPeriod& period = *statistics.Period;
  // The policy blocks every load and script and lets through inline styles alone, which both the
  // style element and the cells' style attributes need. A font file, image or script added to the
  // page would not load until the policy names it.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n";
  Add(out, "<title>" + name + " - caller statistics</title>\n");
  // The title bar's rule is added here because its colour comes from kTitleBackground. Its
  // pre-wrap keeps the blanks at both ends of the title, which HTML would otherwise collapse.
  Add(out, "<style>" + std::string(kStyle) + "h1 span{background:" + kTitleBackground +
               ";color:#fff;white-space:pre-wrap}\n</style>\n</head>\n<body>\n<main>\n");
  Add(out, "<h1><span> -= " + name + " =- </span></h1>\n<div class=\"frame\">\n");
  // The date is parsed from the raw text, while the text shown is escaped: "<b>" as a start date
  // gives no ISO date and appears as plain text.
  Add(out, "<p class=\"period\">Statistical Information from " +
               IsoTime(IsoDateOfDateText(period.StartDate), HtmlTextOfCp437(period.StartDate)) +
               " to " +
               IsoTime(IsoDateOfDateText(period.EndDate), HtmlTextOfCp437(period.EndDate)) +
               "</p>\n");
  Add(out, BulletinTable(statistics));
  Add(out, "</div>\n<footer>CALLSUMS " + HtmlTextOfCp437(kVersionText) + "</footer>\n");
  const CallSeries& series = *statistics.Series;
  Add(out, CountsSentence(*statistics.Counts, series));
  Add(out, ByDaySections(series));
  Add(out, ByHourSection(series));
  Add(out, BySpeedSection(*statistics.Counts));
  Add(out, "<p class=\"note\">Undated calls: " + std::to_string(series.Undated) +
               " (call lines without a valid time and date, in neither chart by time)</p>\n");
  Add(out, "</main>\n</body>\n</html>\n");
  return out;
}
