/*
 * Builds the plain statistics bulletin as one string and hands it to the shared bulletin writer.
 * RenderPlainBulletin appends line by line through AddLine and takes its rows from the
 * BulletinRows table, whose member pointers pick the figures out of the Tally. WritePlainBulletin
 * passes the rendered text on, so it is complete before WriteBulletin runs.
 */
#include "bulletin/plain_bulletin.h"

#include "bulletin/bulletin_file.h"
#include "bulletin/bulletin_rows.h"
#include "bulletin/bulletin_sites.h"
#include "version.h"

namespace {

constexpr int kStatusRow = 3;
constexpr size_t kTitleWidth = 74;

// "╒╛", then the words; and "╘╕" right-aligned in 10.
constexpr std::string_view kPeriodStart = "     \xD5\xBE        Statistical Information from ";
// With eight-character dates the period line is 44 + 8 + 4 + 8 + 10 = 74 characters wide; nothing
// pads a date, so another length shifts this edge.
constexpr std::string_view kPeriodEnd = "        \xD4\xB8";

}  // namespace

std::string RenderPlainBulletin(std::string_view bbs_name, const ReportPeriod& period,
                                const Tally& tally) {
  std::string out;
  AddLine(out, "\f");
  // The indent leaves out the six characters of the marks: an empty name gets 37 spaces, half of
  // 74.
  AddLine(out, std::string(TitleIndent(kTitleWidth, bbs_name), ' ') + "-= " +
                   std::string(bbs_name) + " =-");
  AddLine(out, BoxTop());
  AddLine(out, std::string(kPeriodStart) + period.StartDate + " to " + period.EndDate +
                   std::string(kPeriodEnd));
  AddLine(out, BoxDivider());
  for (int index = 0; index < kBulletinRowCount; ++index) {
    const BulletinRow& row = BulletinRows[index];
    const bool last = index == kBulletinRowCount - 1;
    AddLine(out, std::string(last ? kLastRowEdge : kRowEdge) + std::string(row.LeftLabel) +
                     FigureText(tally.*row.LeftFigure) + std::string(kMiddlePiece) +
                     std::string(row.RightLabel) + FigureText(tally.*row.RightFigure) +
                     std::string(last ? kLastRowEnd : kRowEnd));
  }
  AddLine(out, BoxBottom());
  AddLine(out, "            CALLSUMS " + std::string(kVersionText));
  AddLine(out, "");
  return out;
}

Status WritePlainBulletin(FileSystem& files, Console& console, std::string_view path,
                          std::string_view bbs_name, const ReportPeriod& period,
                          const Tally& tally) {
  return WriteBulletin(files, console, path, kPlainBulletinSites, kStatusRow,
                       "Writing Ascii Bulletin.....", RenderPlainBulletin(bbs_name, period, tally));
}
