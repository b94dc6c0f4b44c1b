/*
 * Builds the ANSI bulletin as one string in memory and passes it to WriteBulletin.
 * WriteAnsiBulletin first draws the label colours, then renders with them; rendering itself draws
 * nothing, so the same arguments give the same bytes. The generator and the label count belong to
 * the caller and are moved on by the drawing, 28 steps a bulletin, so one bulletin's colours
 * depend on what was drawn before it.
 */
#include "bulletin/ansi_bulletin.h"

#include "bulletin/bulletin_file.h"
#include "bulletin/bulletin_rows.h"
#include "bulletin/bulletin_sites.h"
#include "version.h"

namespace {

static_assert(kLabelCount == 2 * kBulletinRowCount, "a colour for each label");

constexpr int kStatusRow = 4;
constexpr size_t kTitleWidth = 72;
// Counted from 0. The line after it opens with kEdgeColour, so the missing reset does not leave
// that line in the wrong foreground colour.
constexpr int kRowWithoutReset = 6;  // row 7 ends at its "│"

constexpr std::string_view kReset = "\x1B[0m";
constexpr std::string_view kFrameColour = "\x1B[1;36;40m";
constexpr std::string_view kEdgeColour = "\x1B[1;36m";
constexpr std::string_view kTitleOpen = "\x1B[1;37;46m -= ";
constexpr std::string_view kTitleClose = " =- \x1B[0m";
constexpr std::string_view kPeriodStart =
    "\x1B[1;36;40m     \xD5\xBE\x1B[37m         Statistical Information from ";
constexpr std::string_view kPeriodEnd = "\x1B[1;36;40m       \xD4\xB8\x1B[0m";
constexpr std::string_view kFooterStart = "\x1B[36m            CALLSUMS ";

}  // namespace

// The count goes up before the test, so from 0 the third label is the first with "0". For example,
// count 0 and a draw of 4 give count 1 and ESC "[1;35m". Adding the draw to '1' keeps '0', black,
// out. The count wraps from 255 to 0, both multiples of 3, so two "0" labels then meet.
std::string LabelColour(RandomGenerator& random, uint8_t& label_colour_count) {
  ++label_colour_count;
  const char intensity = label_colour_count % 3 == 0 ? '0' : '1';
  const char colour = static_cast<char>('1' + RandomBelow(random, 7));
  return std::string{'\x1B', '[', intensity, ';', '3', colour, 'm'};
}

LabelColours DrawLabelColours(RandomGenerator& random, uint8_t& label_colour_count) {
  LabelColours colours;
  for (std::string& colour : colours) colour = LabelColour(random, label_colour_count);
  return colours;
}

std::string RenderAnsiBulletin(std::string_view bbs_name, const ReportPeriod& period,
                               const Tally& tally, const LabelColours& colours) {
  std::string out;
  AddLine(out, "\f");
  AddLine(out, std::string(TitleIndent(kTitleWidth, bbs_name), ' ') + std::string(kTitleOpen) +
                   std::string(bbs_name) + std::string(kTitleClose));
  AddLine(out, std::string(kFrameColour) + BoxTop() + std::string(kReset));
  AddLine(out, std::string(kPeriodStart) + period.StartDate + " to " + period.EndDate +
                   std::string(kPeriodEnd));
  AddLine(out, std::string(kFrameColour) + BoxDivider() + " " + std::string(kReset));
  for (int index = 0; index < kBulletinRowCount; ++index) {
    const BulletinRow& row = BulletinRows[index];
    const bool last = index == kBulletinRowCount - 1;
    // One left label is spelled differently here than in the row table, which keeps the plain
    // bulletin's wording.
    const std::string_view left_label =
        index == kNewMembersRow ? kAnsiNewMembersLabel : row.LeftLabel;
    std::string line = std::string(kEdgeColour) + std::string(last ? kLastRowEdge : kRowEdge);
    // Row `index` takes colours 2 * index and 2 * index + 1: row 0 has 0 and 1, the last row 26
    // and 27.
    line += colours[static_cast<size_t>(2 * index)];
    line += left_label;
    line += FigureText(tally.*row.LeftFigure);
    line += kFrameColour;
    line += kMiddlePiece;
    line += colours[static_cast<size_t>(2 * index + 1)];
    line += row.RightLabel;
    line += FigureText(tally.*row.RightFigure);
    line += kEdgeColour;
    line += last ? kLastRowEnd : kRowEnd;
    if (index != kRowWithoutReset) line += kReset;
    AddLine(out, line);
  }
  AddLine(out, std::string(kEdgeColour) + BoxBottom() + std::string(kReset));
  AddLine(out, std::string(kFooterStart) + std::string(kVersionText) + std::string(kReset));
  return out;
}

Status WriteAnsiBulletin(FileSystem& files, Console& console, std::string_view path,
                         std::string_view bbs_name, const ReportPeriod& period, const Tally& tally,
                         RandomGenerator& random, uint8_t& label_colour_count,
                         LabelColours* drawn) {
  // Drawn before anything is written, so a failed write has still advanced `random` and the count,
  // and filled `drawn`.
  const LabelColours colours = DrawLabelColours(random, label_colour_count);
  if (drawn != nullptr) *drawn = colours;
  return WriteBulletin(files, console, path, kAnsiBulletinSites, kStatusRow,
                       "Writing Ansi Bulletin......",
                       RenderAnsiBulletin(bbs_name, period, tally, colours));
}
